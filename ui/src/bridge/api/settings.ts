import { invoke } from '../transport';
import type { AppSettings, ShortcutType } from '../types';

export const settingsApi = {
  registerShortcut: (shortcutType: ShortcutType, accelerator: string) =>
    invoke<null>('register_app_shortcut', { shortcutType, accelerator }),
  saveSettings: (settings: AppSettings) => invoke<null>('save_settings', { settings }),
};
