import { invoke } from '../transport';
import { checked } from './checked';
import type { AppSettings, ShortcutType } from '../types';

export const settingsApi = {
  registerShortcut: (shortcutType: ShortcutType, accelerator: string) =>
    invoke<null>(...checked('register_app_shortcut', { shortcutType, accelerator })),
  saveSettings: (settings: AppSettings) => invoke<null>(...checked('save_settings', { settings })),
};
