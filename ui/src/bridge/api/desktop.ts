import { invoke } from '../transport';
import { call, checked } from './checked';
import { openDialog } from '../window';
import type { DockWindow, DockZoneChange, NotchMessage } from '../types';
import type { CursorPrivateStatus, DockPreferences } from '../commands';
import { onPayload } from './subscribe';

export const notchApi = {
  hasNotch: () => invoke<boolean>(...checked('has_notch')),
  showNotification: (message: string, notifType: string, durationMs: number) =>
    invoke<null>(...checked('show_notch_notification', { message, notifType, durationMs })),
  onNotification: (cb: (message: NotchMessage) => void) => onPayload('notch:notification', cb),
  setInteractive: (interactive: boolean) => invoke<null>(...checked('set_notch_interactive', { interactive })),
};

// Pointer positions are screen coordinates in physical pixels (see drag_pointer.ts).
export const dockDragApi = {
  dragStart: (window: DockWindow, mouseX: number, mouseY: number) => invoke<null>(...checked('dock_drag_start', { window, mouseX, mouseY })),
  dragMove: (window: DockWindow, mouseX: number, mouseY: number) => invoke<null>(...checked('dock_drag_move', { window, mouseX, mouseY })),
  dragEnd: (window: DockWindow) => invoke<null>(...checked('dock_drag_end', { window })),
  // After the Listen or Ask window has changed its own size.
  reflow: () => invoke<null>(...checked('dock_reflow')),
  // Sent to the main window while a dockable window is dragged.
  onDockZoneChanged: (cb: (change: DockZoneChange) => void) => onPayload('dock-zone-changed', cb),
};

export const hudDragApi = {
  dragStart: (mouseX: number, mouseY: number) => invoke<null>(...checked('hud_drag_start', { mouseX, mouseY })),
  dragMove: (mouseX: number, mouseY: number) => invoke<null>(...checked('hud_drag_move', { mouseX, mouseY })),
  dragEnd: () => invoke<null>(...checked('hud_drag_end')),
};

export const cursorPrivateApi = {
  status: () => call('get_cursor_private_status'),
  toggle: () => call('toggle_cursor_private'),
  onChanged: (cb: (status: CursorPrivateStatus) => void) => onPayload('cursor-private:changed', cb),
};

const updateDockPreferences = (changes: Record<string, unknown>) => call('update_dock_preferences', changes);

export const dockPrefsApi = {
  get: () => call('get_dock_preferences'),
  setVisible: (visible: boolean) => updateDockPreferences({ visible }),
  setIconStyle: (iconStyle: DockPreferences['iconStyle']) => updateDockPreferences({ iconStyle }),
  setAnimateListen: (animateListen: boolean) => updateDockPreferences({ animateListen }),
  resetIcon: () => updateDockPreferences({ resetIcon: true }),
  // Null without any call when the user cancels the dialog.
  chooseIcon: async (): Promise<DockPreferences | null> => {
    const picked = await openDialog({ multiple: false, filters: [{ name: 'PNG / JPEG', extensions: ['png', 'jpg', 'jpeg'] }] });
    const iconPath = Array.isArray(picked) ? picked[0] : picked;
    if (!iconPath) return null;
    return updateDockPreferences({ iconPath });
  },
  setListening: (active: boolean) => invoke<null>(...checked('set_dock_listening', { active })),
};
