// Dragging the main bar: a left press anywhere outside a ".no-drag" starts it; native code moves the
// main window by the pointer's travel.
import { hudDragApi } from '../bridge/api/desktop';
import { isBarDragTarget, type DragEnvironment } from '../bridge/drag_pointer';
import { usePointerDrag } from './usePointerDrag';

export const HUD_DRAG_TEXTS = {
  startFailed: '❌ Failed to start HUD drag:',
  moveFailed: '❌ Failed to move HUD:',
  endFailed: '❌ Failed to end HUD drag:',
} as const;

const HUD_DRAG = {
  start: (x: number, y: number) => hudDragApi.dragStart(x, y),
  move: (x: number, y: number) => hudDragApi.dragMove(x, y),
  end: () => hudDragApi.dragEnd(),
};

export function useHudDrag(active: boolean, env?: DragEnvironment): void {
  usePointerDrag(active, isBarDragTarget, HUD_DRAG, HUD_DRAG_TEXTS, env);
}
