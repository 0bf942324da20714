// Each window's copy of the user's front-end settings, kept in local storage "vrix-app-settings" (one
// flat JSON record, which the entry page's pre-paint script also reads). A subset goes to native
// code as `AppSettings`; language, listen speed and shortcut changes reach the other windows over
// the broadcast channel "vrix-settings-sync".
import { useStore } from 'zustand';
import { createStore } from 'zustand/vanilla';
import { notesApi } from '../bridge/api/notes';
import { settingsApi } from '../bridge/api/settings';
import { onboardingApi } from '../bridge/api/onboarding';
import { windowApi } from '../bridge/api/window';
import type { AppSettings, ShortcutType } from '../bridge/types';
import { effectiveLanguage } from '../i18n/languages';
import { lookupText } from '../i18n/tables';
import { logFailure, logger } from '../lib/logger';

export const SETTINGS_KEY = 'vrix-app-settings';
export const SETTINGS_CHANNEL = 'vrix-settings-sync';

export type ModelChoice = 'gpt' | 'claude-fast' | 'claude-advanced';
const MODEL_CHOICES: readonly string[] = ['gpt', 'claude-fast', 'claude-advanced'];

export interface SettingsFields {
  audioSource: 'mic' | 'system';
  autoAnswer: boolean;
  alwaysOnTop: boolean;
  enableNotifications: boolean;
  qualityMode: string;
  listenSpeedMode: string;
  appLanguage: string;
  selectedScenario: string | null;
  showAdvanced: boolean;
  shortcutListen: string;
  shortcutAnswer: string;
  shortcutPanel: string;
  shortcutNotes: string;
  shortcutContext: string;
  shortcutOpacity: string;
  shortcutOpacityUp: string;
  shortcutOpacityDown: string;
  shortcutCursorPrivate: string;
  shortcutHide: string;
  detailLevel: string;
  defaultTone: string;
  contextMemory: number;
  privacyMode: string;
  autoDeleteDays: number;
  voiceSensitivity: string;
  stopDelay: number;
  audioQuality: string;
  interfaceOpacity: number;
  hasSeenTutorial: boolean;
  selectedModels: Record<string, string>;
  askModelChoice: ModelChoice;
  visionModelChoice: ModelChoice;
  notchNotificationMode: 'notch' | 'inApp' | 'both';
}

export type ShortcutField =
  | 'shortcutListen'
  | 'shortcutAnswer'
  | 'shortcutPanel'
  | 'shortcutNotes'
  | 'shortcutContext'
  | 'shortcutOpacity'
  | 'shortcutOpacityUp'
  | 'shortcutOpacityDown'
  | 'shortcutCursorPrivate'
  | 'shortcutHide';

// Each shortcut field with its native action and its member of `Shortcuts`.
export const SHORTCUTS: readonly { field: ShortcutField; action: ShortcutType; native: keyof AppSettings['shortcuts'] }[] = [
  { field: 'shortcutListen', action: 'listen', native: 'listen' },
  { field: 'shortcutAnswer', action: 'answer', native: 'answer' },
  { field: 'shortcutPanel', action: 'panel', native: 'panel' },
  { field: 'shortcutNotes', action: 'notes', native: 'notes' },
  { field: 'shortcutContext', action: 'context', native: 'context' },
  { field: 'shortcutCursorPrivate', action: 'cursor_private', native: 'cursorPrivate' },
  { field: 'shortcutHide', action: 'hide', native: 'hide' },
  { field: 'shortcutOpacity', action: 'opacity', native: 'opacity' },
  { field: 'shortcutOpacityUp', action: 'opacity_up', native: 'opacityUp' },
  { field: 'shortcutOpacityDown', action: 'opacity_down', native: 'opacityDown' },
];

function onMacPlatform(): boolean {
  try {
    const nav = globalThis.navigator as (Navigator & { userAgentData?: { platform?: string } }) | undefined;
    return /mac/i.test(nav?.userAgentData?.platform ?? nav?.platform ?? '');
  } catch {
    return false;
  }
}

const DEFAULTS: SettingsFields = {
  audioSource: 'mic',
  autoAnswer: true,
  alwaysOnTop: true,
  enableNotifications: true,
  qualityMode: 'balanced',
  listenSpeedMode: 'fast',
  appLanguage: 'en',
  selectedScenario: null,
  showAdvanced: false,
  shortcutListen: 'CommandOrControl+Shift+L',
  shortcutAnswer: 'CommandOrControl+Shift+I',
  shortcutPanel: 'CommandOrControl+Shift+P',
  shortcutNotes: 'CommandOrControl+Shift+N',
  shortcutContext: 'CommandOrControl+Shift+V',
  shortcutOpacity: 'CommandOrControl+Shift+O',
  shortcutOpacityUp: 'CommandOrControl+Shift+Up',
  shortcutOpacityDown: 'CommandOrControl+Shift+Down',
  shortcutCursorPrivate: onMacPlatform() ? 'CommandOrControl+Shift+K' : '',
  shortcutHide: 'CommandOrControl+Shift+H',
  detailLevel: 'medium',
  defaultTone: 'professional',
  contextMemory: 5,
  privacyMode: 'normal',
  autoDeleteDays: 0,
  voiceSensitivity: 'medium',
  stopDelay: 2000,
  audioQuality: 'standard',
  interfaceOpacity: 0.9,
  hasSeenTutorial: false,
  selectedModels: {},
  askModelChoice: 'gpt',
  visionModelChoice: 'gpt',
  notchNotificationMode: 'notch',
};

export function defaultSettings(): SettingsFields {
  return { ...DEFAULTS, selectedModels: {} };
}

const FIELD_NAMES = Object.keys(DEFAULTS) as (keyof SettingsFields)[];

export function toAppSettings(s: SettingsFields): AppSettings {
  const shortcuts = {} as AppSettings['shortcuts'];
  for (const { field, native } of SHORTCUTS) shortcuts[native] = s[field];
  return {
    audioSource: s.audioSource,
    qualityMode: s.qualityMode,
    alwaysOnTop: s.alwaysOnTop,
    autoDeleteDays: s.autoDeleteDays,
    enableNotifications: s.enableNotifications,
    hasSeenTutorial: s.hasSeenTutorial,
    shortcuts,
  };
}

// The shortcut failure texts, in the window's language (French when that is not one of ours), with
// the English texts for a table that lacks them.
const SHORTCUT_TEXTS = {
  registerFailed: ['settings', 'toast_shortcut_register_failed', 'Unable to register this shortcut. It may already be in use.'],
  registerFailedNow: ['settings', 'toast_shortcut_register_failed_now', 'Unable to register this shortcut right now.'],
  resetPartial: ['shortcuts_tab', 'toast_reset_partial', 'Some shortcuts could not be restored. Please review conflicts.'],
} as const;

function shortcutText(language: string, which: keyof typeof SHORTCUT_TEXTS): string {
  const [section, key, fallback] = SHORTCUT_TEXTS[which];
  return lookupText(effectiveLanguage(language), section, key, fallback);
}

const ACCELERATOR_PARTS: Record<string, string> = {
  cmd: 'CommandOrControl',
  command: 'CommandOrControl',
  ctrl: 'Control',
  control: 'Control',
  alt: 'Alt',
  option: 'Alt',
  shift: 'Shift',
};

export function normalizeAccelerator<T>(text: T): T | string {
  if (typeof text !== 'string' || text === '') return text;
  const parts: string[] = [];
  for (const raw of text.split('+')) {
    const part = raw.trim();
    if (!part) continue;
    const mapped = ACCELERATOR_PARTS[part.toLowerCase()] ?? (part.length === 1 ? part.toUpperCase() : part);
    if (!parts.includes(mapped)) parts.push(mapped);
  }
  return parts.join('+');
}

export type ShortcutRegistration = { success: true } | { success: false; error?: string };

// A refused registration answers {success: false}; a call that cannot even be made (no bridge)
// throws, for the caller to tell the two apart.
export async function registerShortcutSafely(action: ShortcutType, accelerator: string): Promise<ShortcutRegistration> {
  const registration = settingsApi.registerShortcut(action, accelerator);
  try {
    await registration;
    return { success: true };
  } catch (e) {
    const error = typeof e === 'string' ? e : e instanceof Error ? e.message : '';
    return error ? { success: false, error } : { success: false };
  }
}

// The stored record as it is, or null when nothing readable is stored.
function readStored(): Record<string, unknown> | null {
  const text = localStorage.getItem(SETTINGS_KEY);
  if (text === null) return null;
  const parsed: unknown = JSON.parse(text);
  return parsed && typeof parsed === 'object' && !Array.isArray(parsed) ? (parsed as Record<string, unknown>) : null;
}

function storedOrNull(): Record<string, unknown> | null {
  try {
    return readStored();
  } catch {
    return null;
  }
}

// A stored value is taken only when it has the kind of JSON value its default has.
function sameKind(field: keyof SettingsFields, value: unknown): boolean {
  const def = DEFAULTS[field];
  if (field === 'selectedScenario') return value === null || typeof value === 'string';
  if (field === 'selectedModels')
    return !!value && typeof value === 'object' && !Array.isArray(value) && Object.values(value).every((v) => typeof v === 'string');
  if (typeof def === 'number') return typeof value === 'number' && Number.isFinite(value);
  return typeof value === typeof def;
}

function overDefaults(record: Record<string, unknown>): SettingsFields {
  const out = defaultSettings() as unknown as Record<string, unknown>;
  for (const field of FIELD_NAMES) if (field in record && sameKind(field, record[field])) out[field] = record[field];
  return out as unknown as SettingsFields;
}

function fieldsOf(state: SettingsFields): SettingsFields {
  const out = {} as Record<string, unknown>;
  for (const field of FIELD_NAMES) out[field] = state[field];
  return out as unknown as SettingsFields;
}

function post(message: Record<string, unknown>): void {
  try {
    const channel = new BroadcastChannel(SETTINGS_CHANNEL);
    try {
      channel.postMessage(message);
    } finally {
      channel.close();
    }
  } catch {
    // Another window misses one message; it reads the record when it next loads its settings.
  }
}

export interface SettingsActions {
  saveSettings(partial: Partial<SettingsFields>): void;
  loadSettings(): Promise<void>;
  setAppLanguage(code: string): void;
  setAudioSource(value: SettingsFields['audioSource']): Promise<boolean>;
  setEnableNotifications(value: boolean): Promise<boolean>;
  setQualityMode(value: string): Promise<boolean>;
  setAskModelChoice(value: ModelChoice): void;
  setVisionModelChoice(value: ModelChoice): void;
  setNotchNotificationMode(value: SettingsFields['notchNotificationMode']): void;
  setSelectedModel(context: string, model: string): void;
  getSelectedModel(context: string): string | undefined;
  setAutoDeleteDays(days: number): Promise<void>;
  setShortcutListen(accelerator: string): Promise<boolean>;
  setShortcutAnswer(accelerator: string): Promise<boolean>;
  setShortcutPanel(accelerator: string): Promise<boolean>;
  setShortcutNotes(accelerator: string): Promise<boolean>;
  setShortcutContext(accelerator: string): Promise<boolean>;
  setShortcutOpacity(accelerator: string): Promise<boolean>;
  setShortcutOpacityUp(accelerator: string): Promise<boolean>;
  setShortcutOpacityDown(accelerator: string): Promise<boolean>;
  setShortcutCursorPrivate(accelerator: string): Promise<boolean>;
  setShortcutHide(accelerator: string): Promise<boolean>;
  resetSettings(): Promise<boolean>;
  resetAudioSettings(): Promise<boolean>;
  resetShortcutSettings(): Promise<boolean>;
  resetPrivacySettings(): Promise<boolean>;
  resetStyleSettings(): Promise<boolean>;
  restartTutorial(): boolean;
}

export type SettingsState = SettingsFields & SettingsActions;

export const settingsStore = createStore<SettingsState>()((set, get) => {
  // Writes `record` to storage; memory has already changed. Answers the record written.
  const write = (record: Record<string, unknown>): Record<string, unknown> => {
    try {
      localStorage.setItem(SETTINGS_KEY, JSON.stringify(record));
    } catch (e) {
      logger.error('Error saving settings:', { error: e });
    }
    return record;
  };

  // The merge and write of every save. Another window may have saved fields since this one loaded:
  // only this save's own fields are laid over the stored record, so they are not written back stale.
  const save = (partial: Partial<SettingsFields>, whole = false): SettingsFields => {
    const before = fieldsOf(get());
    set(partial as Partial<SettingsState>);
    const stored = whole ? null : storedOrNull();
    const record = write(stored ? { ...stored, ...partial } : { ...fieldsOf(get()) });
    if ('appLanguage' in partial && partial.appLanguage !== before.appLanguage)
      post({ type: 'language-change', language: partial.appLanguage });
    if ('listenSpeedMode' in partial && partial.listenSpeedMode !== before.listenSpeedMode)
      post({ type: 'listen-speed-mode-change', listenSpeedMode: partial.listenSpeedMode });
    if (SHORTCUTS.some(({ field }) => field in partial && partial[field] !== before[field])) {
      const shortcuts: Record<string, string> = {};
      for (const { field } of SHORTCUTS) shortcuts[field] = get()[field];
      post({ type: 'shortcuts-change', shortcuts });
    }
    return overDefaults(record);
  };

  const sendNative = (written: SettingsFields) => settingsApi.saveSettings(toAppSettings(written));

  const optimistic = async <K extends 'audioSource' | 'enableNotifications' | 'qualityMode'>(field: K, value: SettingsFields[K]) => {
    const old = get()[field];
    const written = save({ [field]: value } as Partial<SettingsFields>);
    try {
      await sendNative(written);
      return true;
    } catch {
      save({ [field]: old } as Partial<SettingsFields>);
      return false;
    }
  };

  // Answers whether the accelerator is in force; when it is not, the old one is back.
  const changeShortcut = async (field: ShortcutField, action: ShortcutType, accelerator: string): Promise<boolean> => {
    const old = get()[field];
    const revert = () => {
      const written = save({ [field]: old } as Partial<SettingsFields>);
      void sendNative(written).catch(logFailure('❌ save_settings failed while restoring a shortcut'));
    };
    // The registration below decides whether the shortcut is in force; a failed store is logged, as
    // the shortcut would then be lost at the next start.
    await sendNative(save({ [field]: accelerator } as Partial<SettingsFields>)).catch(logFailure('❌ save_settings failed: the new shortcut is not stored'));
    let outcome: ShortcutRegistration;
    try {
      outcome = await registerShortcutSafely(action, String(normalizeAccelerator(accelerator)));
    } catch (e) {
      revert();
      logger.error(shortcutText(get().appLanguage, 'registerFailedNow'), { error: e });
      logger.warn(`Shortcut registration crashed for ${action}, reverting value`);
      return false;
    }
    if (!outcome.success) {
      revert();
      logger.error(outcome.error ?? shortcutText(get().appLanguage, 'registerFailed'));
      logger.warn(`Shortcut registration failed for ${action}, reverting value`);
      return false;
    }
    return true;
  };

  const shortcutSetter = (field: ShortcutField) => {
    const action = SHORTCUTS.find((s) => s.field === field)!.action;
    return (accelerator: string) => changeShortcut(field, action, accelerator);
  };

  return {
    ...defaultSettings(),

    saveSettings: (partial) => void save(partial),

    loadSettings: async () => {
      let record: Record<string, unknown> | null;
      try {
        record = readStored();
      } catch (e) {
        logger.error('Error loading settings:', { error: e });
        set(defaultSettings());
        return;
      }
      if (!record) {
        set(defaultSettings());
        return;
      }
      if ('askProgrammingLanguage' in record) {
        delete record.askProgrammingLanguage;
        write(record);
      }
      const loaded = overDefaults(record);
      if (!MODEL_CHOICES.includes(loaded.askModelChoice)) loaded.askModelChoice = 'gpt';
      if (!MODEL_CHOICES.includes(loaded.visionModelChoice)) loaded.visionModelChoice = 'gpt';
      if (loaded.shortcutAnswer === 'CommandOrControl+Shift+R' || loaded.shortcutAnswer === 'CommandOrControl+Shift+A')
        loaded.shortcutAnswer = 'CommandOrControl+Shift+I';
      if (loaded.shortcutContext === 'CommandOrControl+Shift+C') loaded.shortcutContext = 'CommandOrControl+Shift+V';
      set(loaded);
    },

    setAppLanguage: (code) => void save({ appLanguage: code }),
    setAudioSource: (value) => optimistic('audioSource', value),
    setEnableNotifications: (value) => optimistic('enableNotifications', value),
    setQualityMode: (value) => optimistic('qualityMode', value),
    setAskModelChoice: (value) => void save({ askModelChoice: value }),
    setVisionModelChoice: (value) => void save({ visionModelChoice: value }),
    setNotchNotificationMode: (value) => void save({ notchNotificationMode: value }),
    setSelectedModel: (context, model) => void save({ selectedModels: { ...get().selectedModels, [context]: model } }),
    getSelectedModel: (context) => {
      const model = Object.hasOwn(get().selectedModels, context) ? get().selectedModels[context] : undefined;
      return model === 'gpt-5.5' ? 'gpt-5.6' : model;
    },
    setAutoDeleteDays: async (days) => {
      save({ autoDeleteDays: days });
      await notesApi.cleanupOldNotes(days);
    },

    setShortcutListen: shortcutSetter('shortcutListen'),
    setShortcutAnswer: shortcutSetter('shortcutAnswer'),
    setShortcutPanel: shortcutSetter('shortcutPanel'),
    setShortcutNotes: shortcutSetter('shortcutNotes'),
    setShortcutContext: shortcutSetter('shortcutContext'),
    setShortcutOpacity: shortcutSetter('shortcutOpacity'),
    setShortcutOpacityUp: shortcutSetter('shortcutOpacityUp'),
    setShortcutOpacityDown: shortcutSetter('shortcutOpacityDown'),
    setShortcutCursorPrivate: shortcutSetter('shortcutCursorPrivate'),
    setShortcutHide: shortcutSetter('shortcutHide'),

    resetSettings: async () => {
      const written = save(defaultSettings(), true);
      try {
        await sendNative(written);
        return true;
      } catch {
        return false;
      }
    },

    resetAudioSettings: async () => {
      const results = [
        await get().setAudioSource('mic'),
        await get().setEnableNotifications(true),
        await get().setQualityMode('balanced'),
        await sendNative(save({ listenSpeedMode: DEFAULTS.listenSpeedMode })).then(
          () => true,
          () => false,
        ),
      ];
      save({ audioQuality: DEFAULTS.audioQuality, voiceSensitivity: DEFAULTS.voiceSensitivity, stopDelay: DEFAULTS.stopDelay });
      return results.every(Boolean);
    },

    resetShortcutSettings: async () => {
      const defaults: Partial<SettingsFields> = {};
      for (const { field } of SHORTCUTS) defaults[field] = DEFAULTS[field];
      // The registrations decide the answer; a failed store is logged, as the defaults would then
      // be lost at the next start.
      await sendNative(save(defaults)).catch(logFailure('❌ save_settings failed: the default shortcuts are not stored'));
      const outcomes = await Promise.all(SHORTCUTS.map(({ field, action }) => registerShortcutSafely(action, DEFAULTS[field])));
      if (outcomes.some((o) => !o.success)) {
        logger.warn(shortcutText(get().appLanguage, 'resetPartial'));
        return false;
      }
      return true;
    },

    resetPrivacySettings: async () => {
      save({ privacyMode: DEFAULTS.privacyMode, autoDeleteDays: DEFAULTS.autoDeleteDays });
      return true;
    },

    resetStyleSettings: async () => {
      save({ interfaceOpacity: DEFAULTS.interfaceOpacity });
      return true;
    },

    restartTutorial: () => {
      void (async () => {
        try {
          await onboardingApi.restartTutorial();
        } catch (e) {
          logger.error('Failed to restart tutorial', { error: e });
          return;
        }
        save({ hasSeenTutorial: false });
        try {
          await windowApi.closePanelWindow();
        } catch (e) {
          logger.error('Failed to close panel window before tutorial restart', { error: e });
        }
        await onboardingApi.notifyTutorialRestart().catch(logFailure('❌ notify_tutorial_restart failed'));
      })();
      return true;
    },
  };
});

export function useSettingsStore<T>(selector: (state: SettingsState) => T): T {
  return useStore(settingsStore, selector);
}
