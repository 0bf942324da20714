// Dragging the main bar: a left press anywhere outside a ".no-drag" starts it; native code moves the
// main window by the pointer's travel, in physical pixels, at most one move per animation frame.
import { useEffect, useRef } from 'react';
import { hudDragApi } from '../bridge/api/desktop';
import { isBarDragTarget, trackDrag, type DragEnvironment, type DragTracking } from '../bridge/drag_pointer';
import { logger } from '../lib/logger';

export const HUD_DRAG_TEXTS = {
  startFailed: '❌ Failed to start HUD drag:',
  moveFailed: '❌ Failed to move HUD:',
  endFailed: '❌ Failed to end HUD drag:',
} as const;

export function useHudDrag(active: boolean, env?: DragEnvironment): void {
  const tracking = useRef<DragTracking | null>(null);
  useEffect(() => {
    if (!active) return;
    const events = env?.events ?? globalThis.window;
    const onDown = (e: Event) => {
      if (tracking.current) return;
      const down = e as PointerEvent;
      const drag = trackDrag(
        down,
        isBarDragTarget,
        {
          start: (x, y) => {
            hudDragApi.dragStart(x, y).catch((error: unknown) => logger.error(HUD_DRAG_TEXTS.startFailed, { error }));
          },
          move: (x, y) => {
            hudDragApi.dragMove(x, y).catch((error: unknown) => logger.error(HUD_DRAG_TEXTS.moveFailed, { error }));
          },
          end: () => {
            tracking.current = null;
            hudDragApi.dragEnd().catch((error: unknown) => logger.error(HUD_DRAG_TEXTS.endFailed, { error }));
          },
        },
        env,
      );
      if (!drag) return;
      down.preventDefault();
      tracking.current = drag;
    };
    events.addEventListener('pointerdown', onDown);
    return () => {
      events.removeEventListener('pointerdown', onDown);
      tracking.current?.stop();
      tracking.current = null;
    };
  }, [active, env]);
}
