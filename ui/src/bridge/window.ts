// The current-window handle, the file-open dialog and restart: the shell's own plug-in commands a
// page may call (every other plug-in command is refused by the native side).
import { invoke, transport, type EventCallback, type UnlistenFn } from './transport';

const windowCommand = <T = void>(name: string, args?: Record<string, unknown>) => invoke<T>(`plugin:window|${name}`, args);

export const currentWindow = {
  show: () => windowCommand('show'),
  hide: () => windowCommand('hide'),
  center: () => windowCommand('center'),
  setSize: (width: number, height: number) => windowCommand('set_size', { width, height }),
  setPosition: (x: number, y: number) => windowCommand('set_position', { x, y }),
  startDragging: () => windowCommand('start_dragging'),
  label: () => windowCommand<string>('label'),
  isVisible: () => windowCommand<boolean>('is_visible'),
  isFocused: () => windowCommand<boolean>('is_focused'),
  // Events addressed to this window's label only.
  listen: <T = unknown>(event: string, callback: EventCallback<T>): Promise<UnlistenFn> =>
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
