// The docking drag of the Ask and Listen windows: a left press inside a ".draggable-area" (not in a
// ".no-drag") starts it; native code moves the window and docks it to the main bar inside the zone.
import { useMemo } from 'react';
import { dockDragApi } from '../bridge/api/desktop';
import { isDockDragTarget, type DragEnvironment } from '../bridge/drag_pointer';
import type { DockWindow } from '../bridge/types';
import { usePointerDrag } from './usePointerDrag';

export const DOCK_DRAG_TEXTS = {
  startFailed: '❌ Failed to start window dock drag:',
  moveFailed: '❌ Failed to move docked window:',
  endFailed: '❌ Failed to end window dock drag:',
} as const;

// Returns the dragging flag; does nothing for other windows (null).
export function useDockDrag(window: DockWindow | null, env?: DragEnvironment): boolean {
  const drag = useMemo(
    () => ({
      start: (x: number, y: number) => dockDragApi.dragStart(window!, x, y),
      move: (x: number, y: number) => dockDragApi.dragMove(window!, x, y),
      end: () => dockDragApi.dragEnd(window!),
    }),
    [window],
  );
  return usePointerDrag(window !== null, isDockDragTarget, drag, DOCK_DRAG_TEXTS, env);
}
