// The current-window handle, the file-open dialog and restart: the shell's own plug-in commands a
// page may call (every other plug-in command is refused by the native side).
import type { EventName, EventPayload } from './commands';
import { invoke, transport, type EventCallback, type UnlistenFn } from './transport';

const windowCommand = <T = void>(name: string, args?: Record<string, unknown>) => invoke<T>(`plugin:window|${name}`, args);

// Sizes and positions: "logical" pixels (what the page lays out in) or "physical" (device pixels).
export type PixelUnit = 'logical' | 'physical';

export interface PhysicalPosition {
  x: number;
  y: number;
}
export interface PhysicalSize {
  width: number;
  height: number;
}
// A display as the shell reports it, in physical pixels.
export interface Monitor {
  name: string;
  position: PhysicalPosition;
  size: PhysicalSize;
  scaleFactor: number;
}

export const currentWindow = {
  show: () => windowCommand('show'),
  hide: () => windowCommand('hide'),
  center: () => windowCommand('center'),
  setSize: (width: number, height: number, unit: PixelUnit = 'logical') => windowCommand('set_size', { width, height, unit }),
  setPosition: (x: number, y: number, unit: PixelUnit = 'logical') => windowCommand('set_position', { x, y, unit }),
  startDragging: () => windowCommand('start_dragging'),
  label: () => windowCommand<string>('label'),
  isVisible: () => windowCommand<boolean>('is_visible'),
  isFocused: () => windowCommand<boolean>('is_focused'),
  scaleFactor: () => windowCommand<number>('scale_factor'),
  // Physical pixels: the page area, the whole window with its frame, the frame's top-left corner.
  innerSize: () => windowCommand<PhysicalSize>('inner_size'),
  outerSize: () => windowCommand<PhysicalSize>('outer_size'),
  outerPosition: () => windowCommand<PhysicalPosition>('outer_position'),
  // Null when the window is on no display, or there is none.
  currentMonitor: () => windowCommand<Monitor | null>('current_monitor'),
  primaryMonitor: () => windowCommand<Monitor | null>('primary_monitor'),
  // Events addressed to this window's label only.
  listen: <E extends EventName>(event: E, callback: EventCallback<EventPayload[E]>): Promise<UnlistenFn> =>
    transport().listen(event, callback, 'window'),
};

export interface DialogFilter {
  name: string;
  extensions: string[];
}
export interface OpenDialogOptions {
  title?: string;
  multiple?: boolean;
  directory?: boolean;
  filters?: DialogFilter[];
  defaultPath?: string;
}

// The chosen path (or paths with `multiple`), or null when the user cancels.
export function openDialog(options: OpenDialogOptions = {}): Promise<string | string[] | null> {
  return invoke('plugin:dialog|open', { options });
}

export function restart(): Promise<void> {
  return invoke('plugin:process|restart');
}
