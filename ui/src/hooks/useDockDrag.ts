// The docking drag of the Ask and Listen windows: a left press inside a ".draggable-area" (not in a
// ".no-drag") starts it; moves go to native code at most once per frame, in physical pixels; the
// release ends it. Native code moves the window and docks it to the main bar inside the zone.
import { useEffect, useRef, useState } from 'react';
import { dockDragApi } from '../bridge/api/desktop';
import { isDockDragTarget, trackDrag, type DragEnvironment, type DragTracking } from '../bridge/drag_pointer';
import type { DockWindow } from '../bridge/types';
import { logger } from '../lib/logger';

export const DOCK_DRAG_TEXTS = {
  startFailed: '❌ Failed to start window dock drag:',
  moveFailed: '❌ Failed to move docked window:',
  endFailed: '❌ Failed to end window dock drag:',
} as const;

// Returns the dragging flag; does nothing for other windows (null).
export function useDockDrag(window: DockWindow | null, env?: DragEnvironment): boolean {
  const [dragging, setDragging] = useState(false);
  const tracking = useRef<DragTracking | null>(null);

  useEffect(() => {
    if (!window) return;
    const events = env?.events ?? globalThis.window;
    const onDown = (e: Event) => {
      if (tracking.current) return;
      const down = e as PointerEvent;
      const drag = trackDrag(
        down,
        isDockDragTarget,
        {
          start: (x, y) => {
            dockDragApi.dragStart(window, x, y).catch((err: unknown) => logger.error(DOCK_DRAG_TEXTS.startFailed, { error: err }));
          },
          move: (x, y) => {
            dockDragApi.dragMove(window, x, y).catch((err: unknown) => logger.error(DOCK_DRAG_TEXTS.moveFailed, { error: err }));
          },
          end: () => {
            tracking.current = null;
            setDragging(false);
            dockDragApi.dragEnd(window).catch((err: unknown) => logger.error(DOCK_DRAG_TEXTS.endFailed, { error: err }));
          },
        },
        env,
      );
      if (!drag) return;
      down.preventDefault();
      tracking.current = drag;
      setDragging(true);
    };
    events.addEventListener('pointerdown', onDown);
    return () => {
      events.removeEventListener('pointerdown', onDown);
      tracking.current?.stop();
      tracking.current = null;
    };
  }, [window, env]);

  return dragging;
}
