import { emitTo, invoke } from '../transport';
import { checked, type NoArgsCommand } from './checked';
import type { WindowVisibility } from '../types';
import { onPayload, onSignal } from './subscribe';

const command = (name: NoArgsCommand) => () => invoke<null>(...checked(name));

export interface DetachedNoteWindow {
  noteId: string;
  title: string;
  // Absent: the window's default size.
  width?: number;
  height?: number;
}

export const windowApi = {
  openListenWindow: command('open_listen_window'),
  closeListenWindow: command('close_listen_window'),
  // The bar asks the Listen window to close itself, so that it can end its session first.
  requestListenWindowClose: () => emitTo('listen', 'listen:close-requested'),
  takePendingScreenAnalysis: () => invoke<boolean>(...checked('take_pending_screen_analysis')),
  onScreenAnalysisRequested: (cb: () => void) => onSignal('ask:analyze-screen', cb),
  openInputWindow: command('open_input_window'),
  closeInputWindow: command('close_input_window'),
  openPanelWindow: command('open_panel_window'),
  closePanelWindow: command('close_panel_window'),
  openNotesWindow: command('open_notes_window'),
  closeNotesWindow: command('close_notes_window'),
  openHubBrightnessWindow: (contentCenterY: number, contentRightX: number) =>
    invoke<null>(...checked('open_hub_brightness_window', { contentCenterY, contentRightX })),
  closeHubBrightnessWindow: command('close_hub_brightness_window'),
  openDetachedNoteWindow: ({ noteId, title, width, height }: DetachedNoteWindow) =>
    invoke<null>(...checked('open_detached_note_window', { noteId, title, width, height })),
  closeDetachedNoteWindow: (noteId: string) => invoke<null>(...checked('close_detached_note_window', { noteId })),
  openPracticeWindow: command('open_practice_window'),
  closePracticeWindow: command('close_practice_window'),
  openHelpWindow: command('open_help_window'),
  openAuthWindow: command('open_auth_window'),
  closeAuthWindow: command('close_auth_window'),
  openPermissionsWindow: command('open_permissions_window'),
  closePermissionsWindow: command('close_permissions_window'),
  openWhatsNewWindow: command('open_whats_new_window'),
  closeWhatsNewWindow: command('close_whats_new_window'),
  openUpdateWindow: command('open_update_window'),
  showUpdateWindow: command('show_update_window'),
  closeUpdateWindow: command('close_update_window'),
  quit: command('quit'),
  onWindowVisibilityChanged: (cb: (visibility: WindowVisibility) => void) => onPayload('window-visibility-changed', cb),
};
