import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeTransport, type FakeCommand } from '../../src/bridge/fake_transport';
import { installTransport } from '../../src/bridge/transport';
import { loadLanguage } from '../../src/i18n';
import { logger, LogLevel } from '../../src/lib/logger';
import {
  defaultSettings,
  normalizeAccelerator,
  SETTINGS_KEY,
  settingsStore,
  SHORTCUTS,
  toAppSettings,
  type SettingsFields,
} from '../../src/stores/settings';

// Messages posted on the settings channel, and how many channel objects were opened and closed.
const channel = { posted: [] as unknown[], opened: 0, closed: 0, failing: false };
class FakeChannel {
  constructor(readonly name: string) {
    channel.opened++;
  }
  postMessage(m: unknown) {
    if (channel.failing) throw new DOMException('closed', 'InvalidStateError');
    channel.posted.push(m);
  }
  close() {
    channel.closed++;
  }
}

let fake: FakeTransport;
function install(commands: Record<string, FakeCommand> = {}) {
  fake = new FakeTransport({
    save_settings: () => null,
    register_app_shortcut: () => null,
    cleanup_old_notes: () => 0,
    restart_tutorial: () => null,
    close_panel_window: () => null,
    ...commands,
  });
  installTransport(fake);
}
const stored = () => JSON.parse(localStorage.getItem(SETTINGS_KEY) ?? 'null') as Record<string, unknown> | null;
const state = () => settingsStore.getState();
const calls = (command: string) => fake.calls.filter((c) => c.command === command).map((c) => c.args);

// The store's log lines (the logger's entries), as [message] lists by level.
const logs = {
  get error() {
    return logged(LogLevel.ERROR);
  },
  get warn() {
    return logged(LogLevel.WARN);
  },
};
function logged(level: LogLevel): unknown[][] {
  return logger
    .getRecentLogs(1000)
    .filter((e) => e.level === level)
    .map((e) => [e.message]);
}
beforeEach(() => {
  localStorage.clear();
  settingsStore.setState(defaultSettings());
  Object.assign(channel, { posted: [], opened: 0, closed: 0, failing: false });
  vi.stubGlobal('BroadcastChannel', FakeChannel);
  logger.clearLogs();
  vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  install();
});
afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe('defaults and toAppSettings', () => {
  it('has the 33 fields, front-end defaults and no Mac shortcut off a Mac', () => {
    const d = defaultSettings();
    expect(Object.keys(d)).toHaveLength(33);
    expect([d.audioSource, d.autoDeleteDays, d.appLanguage, d.interfaceOpacity, d.shortcutCursorPrivate]).toEqual(['mic', 0, 'en', 0.9, '']);
  });

  it('sends the native subset with the ten shortcuts by their native names', () => {
    const app = toAppSettings({ ...defaultSettings(), shortcutOpacityUp: 'X', autoDeleteDays: 7 });
    expect(Object.keys(app)).toEqual(['audioSource', 'qualityMode', 'alwaysOnTop', 'autoDeleteDays', 'enableNotifications', 'hasSeenTutorial', 'shortcuts']);
    expect(app.autoDeleteDays).toBe(7);
    expect(app.shortcuts).toEqual({
      listen: 'CommandOrControl+Shift+L',
      answer: 'CommandOrControl+Shift+I',
      panel: 'CommandOrControl+Shift+P',
      notes: 'CommandOrControl+Shift+N',
      context: 'CommandOrControl+Shift+V',
      cursorPrivate: '',
      hide: 'CommandOrControl+Shift+H',
      opacity: 'CommandOrControl+Shift+O',
      opacityUp: 'X',
      opacityDown: 'CommandOrControl+Shift+Down',
    });
  });
});

describe('loadSettings', () => {
  const cases: [string, string | null, Partial<SettingsFields>, boolean][] = [
    ['missing', null, {}, false],
    ['malformed', '{"appLanguage": "fr"', {}, true],
    ['not a record', '[1, 2]', {}, false],
    ['a stored language', '{"appLanguage":"fr","autoDeleteDays":14}', { appLanguage: 'fr', autoDeleteDays: 14 }, false],
    ['fields of the wrong kind', '{"autoDeleteDays":"14","alwaysOnTop":1,"selectedModels":[],"stopDelay":null,"selectedScenario":"x"}', { selectedScenario: 'x' }, false],
    ['unknown model choices', '{"askModelChoice":"gpt-4","visionModelChoice":"claude-fast"}', { visionModelChoice: 'claude-fast' }, false],
    ['old answer shortcut R', '{"shortcutAnswer":"CommandOrControl+Shift+R"}', {}, false],
    ['old answer shortcut A', '{"shortcutAnswer":"CommandOrControl+Shift+A"}', {}, false],
    ['old context shortcut', '{"shortcutContext":"CommandOrControl+Shift+C","shortcutListen":"Alt+L"}', { shortcutListen: 'Alt+L' }, false],
  ];
  it.each(cases)('%s', async (_name, text, expected, logged) => {
    if (text !== null) localStorage.setItem(SETTINGS_KEY, text);
    settingsStore.setState({ appLanguage: 'de' }); // whatever memory held is replaced
    await state().loadSettings();
    const { loadSettings: _l, ...fields } = state();
    expect(Object.fromEntries(Object.entries(fields).filter(([, v]) => typeof v !== 'function'))).toEqual({ ...defaultSettings(), ...expected });
    expect(logs.error.map((e) => e[0])).toEqual(logged ? ['Error loading settings:'] : []);
    // Migrations are not written back until the next save.
    expect(localStorage.getItem(SETTINGS_KEY)).toBe(text);
  });

  it('removes the legacy askProgrammingLanguage and writes the record back at once', async () => {
    localStorage.setItem(SETTINGS_KEY, '{"askProgrammingLanguage":"rust","shortcutAnswer":"CommandOrControl+Shift+A"}');
    await state().loadSettings();
    expect(stored()).toEqual({ shortcutAnswer: 'CommandOrControl+Shift+A' });
    expect(state().shortcutAnswer).toBe('CommandOrControl+Shift+I');
  });
});

describe('normalizeAccelerator', () => {
  it.each([
    [' cmd + shift + k + Shift', 'CommandOrControl+Shift+K'],
    ['option+x', 'Alt+X'],
    ['ctrl+control', 'Control'],
    ['Command+Alt+Space', 'CommandOrControl+Alt+Space'],
    ['shift++f5', 'Shift+f5'],
    ['', ''],
    [5, 5],
    [null, null],
  ] as [unknown, unknown][])('%j → %j', (input, output) => {
    expect(normalizeAccelerator(input)).toEqual(output);
  });
});

describe('saveSettings', () => {
  it('writes every field, on every save, and posts only real changes, each from its own channel', () => {
    state().saveSettings({ appLanguage: 'en' });
    expect(stored()).toEqual(defaultSettings());
    expect(channel.posted).toEqual([]);
    state().saveSettings({ appLanguage: 'fr', listenSpeedMode: 'fast' });
    state().saveSettings({ listenSpeedMode: 'accurate' });
    state().saveSettings({ shortcutHide: 'Alt+H', autoAnswer: false });
    state().saveSettings({ shortcutHide: 'Alt+H' });
    const shortcuts = Object.fromEntries(SHORTCUTS.map(({ field }) => [field, state()[field]]));
    expect(channel.posted).toEqual([
      { type: 'language-change', language: 'fr' },
      { type: 'listen-speed-mode-change', listenSpeedMode: 'accurate' },
      { type: 'shortcuts-change', shortcuts },
    ]);
    expect(Object.keys(shortcuts)).toHaveLength(10);
    expect(shortcuts.shortcutHide).toBe('Alt+H');
    expect([channel.opened, channel.closed]).toEqual([3, 3]);
    expect(stored()).toMatchObject({ appLanguage: 'fr', listenSpeedMode: 'accurate', shortcutHide: 'Alt+H', autoAnswer: false });
  });

  it('ignores a channel that throws, and keeps memory when storage throws', () => {
    channel.failing = true;
    vi.spyOn(localStorage, 'setItem').mockImplementation(() => {
      throw new DOMException('quota', 'QuotaExceededError');
    });
    state().saveSettings({ appLanguage: 'ja' });
    expect(state().appLanguage).toBe('ja');
    expect(logs.error.map((e) => e[0])).toEqual(['Error saving settings:']);
  });

  it('lays only its own fields over what another window stored since', async () => {
    await state().loadSettings();
    // Another window saves a new auto-delete period and audio source meanwhile.
    localStorage.setItem(SETTINGS_KEY, JSON.stringify({ ...defaultSettings(), autoDeleteDays: 14, audioSource: 'system' }));
    await state().setEnableNotifications(false);
    expect(stored()).toMatchObject({ autoDeleteDays: 14, audioSource: 'system', enableNotifications: false });
    expect(state().autoDeleteDays).toBe(0); // memory changes as before: only this save's fields
    // What native code receives is the record written, not this window's stale copy.
    expect(calls('save_settings')).toEqual([{ settings: toAppSettings({ ...defaultSettings(), autoDeleteDays: 14, audioSource: 'system', enableNotifications: false }) }]);
  });
});

describe('optimistic native saves', () => {
  it.each([
    ['setAudioSource', 'audioSource', 'system'],
    ['setEnableNotifications', 'enableNotifications', false],
    ['setQualityMode', 'qualityMode', 'quality'],
  ] as const)('%s: true on success, false and the old value on failure', async (method, field, value) => {
    await expect((state()[method] as (v: unknown) => Promise<boolean>)(value)).resolves.toBe(true);
    expect(state()[field]).toBe(value);
    expect((calls('save_settings')[0]!.settings as Record<string, unknown>)[field]).toBe(value);

    settingsStore.setState(defaultSettings());
    install({ save_settings: () => Promise.reject('disk full') });
    await expect((state()[method] as (v: unknown) => Promise<boolean>)(value)).resolves.toBe(false);
    expect(state()[field]).toBe(defaultSettings()[field]);
    expect(stored()![field]).toBe(defaultSettings()[field]);
    expect(calls('save_settings')).toHaveLength(1);
  });
});

describe('shortcut changes', () => {
  // The failure texts are looked up in the window's language, English by default.
  beforeEach(async () => {
    expect(await loadLanguage('en')).toBe(true);
  });

  it('registers the normalised accelerator for its action', async () => {
    await state().setShortcutOpacityUp(' cmd + shift + u ');
    expect(calls('register_app_shortcut')).toEqual([{ shortcutType: 'opacity_up', accelerator: 'CommandOrControl+Shift+U' }]);
    expect(state().shortcutOpacityUp).toBe(' cmd + shift + u ');
    expect(calls('save_settings')).toHaveLength(1);
  });

  it('reverts a shortcut taken elsewhere: two native saves, the error logged, no toast', async () => {
    install({ register_app_shortcut: () => Promise.reject("Shortcut 'Alt+K' is already in use") });
    await state().setShortcutCursorPrivate('Alt+K');
    expect(state().shortcutCursorPrivate).toBe('');
    const saved = calls('save_settings').map((a) => (a.settings as { shortcuts: { cursorPrivate: string } }).shortcuts.cursorPrivate);
    expect(saved).toEqual(['Alt+K', '']);
    expect(logs.error).toEqual([["Shortcut 'Alt+K' is already in use"]]);
    expect(logs.warn).toEqual([['Shortcut registration failed for cursor_private, reverting value']]);
    expect(document.body.textContent).toBe('');
  });

  it('reverts with the generic text when the failure has none, and still reverts, logging each failed save, when the saves fail', async () => {
    install({ register_app_shortcut: () => Promise.reject(''), save_settings: () => Promise.reject('disk full') });
    await state().setShortcutListen('Alt+L');
    expect(state().shortcutListen).toBe('CommandOrControl+Shift+L');
    expect(calls('save_settings')).toHaveLength(2);
    // Neither failed save passes unseen.
    await vi.waitFor(() =>
      expect(logs.error).toEqual([
        ['❌ save_settings failed: the new shortcut is not stored'],
        ['Unable to register this shortcut. It may already be in use.'],
        ['❌ save_settings failed while restoring a shortcut'],
      ]),
    );
  });

  it('reverts when the call itself breaks', async () => {
    install();
    const send = fake.invoke.bind(fake);
    vi.spyOn(fake, 'invoke').mockImplementation((command, args) => {
      if (command === 'register_app_shortcut') throw new TypeError('bridge gone');
      return send(command, args);
    });
    await state().setShortcutHide('Alt+H');
    expect(state().shortcutHide).toBe('CommandOrControl+Shift+H');
    expect(calls('save_settings')).toHaveLength(2);
    expect(logs.error.map((e) => e[0])).toEqual(['Unable to register this shortcut right now.']);
    expect(logs.warn).toEqual([['Shortcut registration crashed for hide, reverting value']]);
  });

  it.each([
    ['fr', "Impossible d'enregistrer ce raccourci. Il est peut-être déjà utilisé."],
    ['tlh', "Impossible d'enregistrer ce raccourci. Il est peut-être déjà utilisé."],
    ['en', 'Unable to register this shortcut. It may already be in use.'],
  ])('words the generic failure in the window language %s, French when that is not one of ours', async (appLanguage, text) => {
    settingsStore.setState({ appLanguage });
    install({ register_app_shortcut: () => Promise.reject('') });
    await state().setShortcutListen('Alt+L');
    expect(logs.error).toEqual([[text]]);
  });
});

describe('resets and the tutorial', () => {
  beforeEach(() => {
    settingsStore.setState({
      audioSource: 'system',
      enableNotifications: false,
      qualityMode: 'quality',
      listenSpeedMode: 'accurate',
      audioQuality: 'high',
      stopDelay: 500,
      privacyMode: 'strict',
      autoDeleteDays: 9,
      interfaceOpacity: 0.4,
      shortcutListen: 'Alt+L',
      appLanguage: 'fr',
    });
  });

  it('resetSettings: everything back to the defaults, answered by the native save', async () => {
    localStorage.setItem(SETTINGS_KEY, JSON.stringify({ autoDeleteDays: 9, custom: 1 }));
    await expect(state().resetSettings()).resolves.toBe(true);
    expect(stored()).toEqual(defaultSettings());
    expect(calls('save_settings')).toEqual([{ settings: toAppSettings(defaultSettings()) }]);
    install({ save_settings: () => Promise.reject('x') });
    await expect(state().resetSettings()).resolves.toBe(false);
  });

  it('resetAudioSettings: four native saves, true only when all succeed', async () => {
    await expect(state().resetAudioSettings()).resolves.toBe(true);
    expect(calls('save_settings')).toHaveLength(4);
    const s = state();
    expect([s.audioSource, s.enableNotifications, s.qualityMode, s.listenSpeedMode, s.audioQuality, s.stopDelay]).toEqual([
      'mic', true, 'balanced', 'fast', 'standard', 2000,
    ]);
    let n = 0;
    install({ save_settings: () => (++n === 4 ? Promise.reject('x') : null) });
    await expect(state().resetAudioSettings()).resolves.toBe(false);
  });

  it('resetShortcutSettings: the ten defaults registered again; a failure is a warning and false', async () => {
    await expect(state().resetShortcutSettings()).resolves.toBe(true);
    expect(state().shortcutListen).toBe('CommandOrControl+Shift+L');
    expect(calls('register_app_shortcut')).toHaveLength(10);
    install({ register_app_shortcut: (a) => (a.shortcutType === 'hide' ? Promise.reject('in use') : null) });
    await expect(state().resetShortcutSettings()).resolves.toBe(false);
    // This window speaks French.
    expect(logs.warn).toEqual([["Certains raccourcis n'ont pas pu être rétablis. Vérifiez les conflits."]]);
  });

  it('resetShortcutSettings logs a failed store and still registers the defaults', async () => {
    install({ save_settings: () => Promise.reject('disk full') });
    await expect(state().resetShortcutSettings()).resolves.toBe(true);
    expect(calls('register_app_shortcut')).toHaveLength(10);
    expect(logs.error).toEqual([['❌ save_settings failed: the default shortcuts are not stored']]);
  });

  it('resetPrivacySettings and resetStyleSettings change memory and storage only', async () => {
    await expect(state().resetPrivacySettings()).resolves.toBe(true);
    await expect(state().resetStyleSettings()).resolves.toBe(true);
    expect([state().privacyMode, state().autoDeleteDays, state().interfaceOpacity]).toEqual(['normal', 0, 0.9]);
    expect(fake.calls).toEqual([]);
  });

  it('restartTutorial: answers at once, then restarts, saves, closes Settings and tells every window', async () => {
    settingsStore.setState({ hasSeenTutorial: true });
    expect(state().restartTutorial()).toBe(true);
    await vi.waitFor(() => expect(fake.emitted).toHaveLength(1));
    expect(fake.calls.map((c) => c.command)).toEqual(['restart_tutorial', 'close_panel_window']);
    expect(fake.emitted).toEqual([{ event: 'tutorial:restart', payload: undefined }]);
    expect(state().hasSeenTutorial).toBe(false);
    expect(stored()!.hasSeenTutorial).toBe(false);
  });

  it('restartTutorial logs each failure', async () => {
    install({ restart_tutorial: () => Promise.reject('no settings file') });
    state().restartTutorial();
    await vi.waitFor(() => expect(logs.error).toHaveLength(1));
    expect(logs.error[0]![0]).toBe('Failed to restart tutorial');
    expect(fake.emitted).toEqual([]);

    install({ restart_tutorial: () => null, close_panel_window: () => Promise.reject('main window not found') });
    state().restartTutorial();
    await vi.waitFor(() => expect(fake.emitted).toHaveLength(1));
    expect(logs.error[1]![0]).toBe('Failed to close panel window before tutorial restart');
  });
});

describe('models and auto-delete', () => {
  it('answers a stored gpt-5.5 as gpt-5.6 and keeps the others', () => {
    state().setSelectedModel('ask', 'gpt-5.5');
    state().setSelectedModel('vision', 'claude-sonnet-5');
    expect([state().getSelectedModel('ask'), state().getSelectedModel('vision'), state().getSelectedModel('toString')]).toEqual([
      'gpt-5.6',
      'claude-sonnet-5',
      undefined,
    ]);
    expect(stored()!.selectedModels).toEqual({ ask: 'gpt-5.5', vision: 'claude-sonnet-5' });
  });

  it('setAutoDeleteDays saves locally, then cleans up with the new period', async () => {
    await state().setAutoDeleteDays(7);
    expect(state().autoDeleteDays).toBe(7);
    expect(fake.calls).toEqual([{ command: 'cleanup_old_notes', args: { autoDeleteDays: 7 } }]);
  });
});
