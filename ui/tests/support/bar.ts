// The main window with its bar on screen, and the replies its start-up asks for.
import { openWindow, type Replies, type Window } from './harness';

const OK = { value: null };
export const BAR_REPLIES: Replies = {
  cleanup_old_notes: { value: 0 },
  save_settings: OK,
  has_notch: { value: false },
  get_platform: { value: 'linux' },
  get_auth_state: { value: { isAuthenticated: true, token: null } },
  get_tutorial_status: { value: { required: false, firstRun: false } },
  get_permissions_status: { value: { screen: 'granted', accessibility: 'granted', platform: 'linux' } },
  get_microphone_status: { value: 'granted' },
  get_cursor_private_status: { value: { supported: false, enabled: false, error: null, revision: 1 } },
  set_dock_listening: OK,
  open_listen_window: OK,
  open_input_window: OK,
  close_input_window: OK,
  open_panel_window: OK,
  close_panel_window: OK,
  open_notes_window: OK,
  close_notes_window: OK,
  open_help_window: OK,
  open_hub_brightness_window: OK,
  close_hub_brightness_window: OK,
  hud_drag_start: OK,
  hud_drag_move: OK,
  hud_drag_end: OK,
  toggle_cursor_private: OK,
  quit: OK,
};

// The main window once its bar is on screen (onboarding, where there is one, is let through).
export async function openBar(
  options: { replies?: Replies; clock?: boolean; deviceScaleFactor?: number; storage?: Record<string, string> } = {},
): Promise<Window> {
  const w = await openWindow({ ...options, replies: { ...BAR_REPLIES, ...options.replies } });
  await w.page.setViewportSize({ width: 420, height: 58 });
  for (let i = 0; i < 100 && (await w.page.locator('[data-screen=hub]').count()) === 0; i++) {
    await w.desktop.fire('update:onboarding-complete', null);
    await w.page.waitForTimeout(20);
  }
  await w.page.locator('[data-screen=hub]').waitFor();
  // The intro has played: the buttons stand where they stay.
  await w.page.waitForFunction(() => (document.querySelector('[data-screen=hub]') as HTMLElement).style.opacity === '1');
  return w;
}
