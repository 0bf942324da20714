// A window drag driven from the page: a left press on a target starts it, moves go to native code at
// most once per frame in physical pixels, the release ends it. Each native call's failure is logged
// with its own text and the drag goes on, so a refused start still ends cleanly.
import { useEffect, useRef, useState } from 'react';
import { trackDrag, type DragEnvironment, type DragTracking } from '../bridge/drag_pointer';
import { logger } from '../lib/logger';

export interface NativeDrag {
  start: (x: number, y: number) => Promise<unknown>;
  move: (x: number, y: number) => Promise<unknown>;
  end: () => Promise<unknown>;
}

export interface DragFailureTexts {
  startFailed: string;
  moveFailed: string;
  endFailed: string;
}

// Returns whether a drag is running. A change of `drag` (another window) ends a running drag.
export function usePointerDrag(
  active: boolean,
  isTarget: (target: EventTarget | null) => boolean,
  drag: NativeDrag,
  texts: DragFailureTexts,
  env?: DragEnvironment,
): boolean {
  const [dragging, setDragging] = useState(false);
  const tracking = useRef<DragTracking | null>(null);

  useEffect(() => {
    if (!active) return;
    const events = env?.events ?? globalThis.window;
    const onDown = (e: Event) => {
      if (tracking.current) return;
      const down = e as PointerEvent;
      const log = (text: string) => (error: unknown) => logger.error(text, { error });
      const started = trackDrag(
        down,
        isTarget,
        {
          start: (x, y) => void drag.start(x, y).catch(log(texts.startFailed)),
          move: (x, y) => void drag.move(x, y).catch(log(texts.moveFailed)),
          end: () => {
            tracking.current = null;
            setDragging(false);
            void drag.end().catch(log(texts.endFailed));
          },
        },
        env,
      );
      if (!started) return;
      down.preventDefault();
      tracking.current = started;
      setDragging(true);
    };
    events.addEventListener('pointerdown', onDown);
    return () => {
      events.removeEventListener('pointerdown', onDown);
      tracking.current?.stop();
      tracking.current = null;
    };
  }, [active, isTarget, drag, texts, env]);

  return dragging;
}
