// Text lookup, placeholder filling, on-demand language tables and the locale hook of every component.
import { act, cleanup, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import fr from '../../src/i18n/locales/fr.json';
import { fillPlaceholders, isRightToLeft, isSupportedLanguage, languageNames, loadLanguage, lookupText, useLocale } from '../../src/i18n';
import { isLanguageLoaded, languageLoaders, resetLoadedLanguages, type LanguageLoader } from '../../src/i18n/tables';
import { defaultSettings, SETTINGS_CHANNEL, SETTINGS_KEY, settingsStore } from '../../src/stores/settings';

// A text of the French table, read straight from its file.
const french = (path: string) => path.split('.').reduce<unknown>((t, k) => (t as Record<string, unknown>)[k], fr) as string;
const frenchNewFolder = french('notes.new_folder');
const frenchTitle = french('auth_flow.title');

// English lacking one key, German lacking the newest folder key: as a table may until it is complete.
const ENGLISH = { auth_flow: { title: 'Sign in to continue' }, notes: { new_folder: 'New folder' }, settings: { mac_dock: { title: 'Dock icon' } } };
const GERMAN = { auth_flow: { title: 'Anmelden, um fortzufahren' }, notes: {} };

const original = { ...languageLoaders };
function serve(code: string, loader: LanguageLoader) {
  languageLoaders[code] = loader;
}
const table = (t: unknown) => () => Promise.resolve({ default: t });

beforeEach(() => {
  resetLoadedLanguages();
  localStorage.clear();
  settingsStore.setState(defaultSettings());
  document.documentElement.removeAttribute('dir');
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  for (const code of Object.keys(languageLoaders)) delete languageLoaders[code];
  Object.assign(languageLoaders, original);
  vi.restoreAllMocks();
});

describe('languageNames', () => {
  it('lists the twelve languages in picker order, two of them right to left', () => {
    expect(languageNames.map((l) => l.code)).toEqual(['fr', 'en', 'es', 'de', 'it', 'pt', 'ja', 'zh', 'hi', 'fa', 'ar', 'is']);
    expect(languageNames.map((l) => l.name)).toEqual([
      'Français', 'English', 'Español', 'Deutsch', 'Italiano', 'Português', '日本語', '中文', 'हिन्दी', 'فارسی', 'العربية', 'Íslenska',
    ]);
    expect(languageNames.filter((l) => isRightToLeft(l.code)).map((l) => l.code)).toEqual(['fa', 'ar']);
    expect(['fr', 'is', 'xx', '', 'FR', 'constructor', 42].map(isSupportedLanguage)).toEqual([true, true, false, false, false, false, false]);
    expect(isRightToLeft('xx')).toBe(false);
  });
});

describe('lookupText', () => {
  beforeEach(async () => {
    serve('en', table(ENGLISH));
    serve('de', table(GERMAN));
    expect(await loadLanguage('en')).toBe(true);
    expect(await loadLanguage('de')).toBe(true);
  });

  it.each([
    ['an English key', 'en', 'auth_flow', 'title', undefined, 'Sign in to continue'],
    ['a dotted key through a nested group', 'en', 'settings', 'mac_dock.title', undefined, 'Dock icon'],
    ['a key English lacks, from French', 'en', 'notes', 'delete_folder', undefined, french('notes.delete_folder')],
    ['a key German lacks: French, not English', 'de', 'notes', 'new_folder', undefined, frenchNewFolder],
    ['a language not loaded: French', 'es', 'auth_flow', 'title', undefined, frenchTitle],
    ['an unknown section with a fallback', 'en', 'nowhere', 'title', 'Fallback', 'Fallback'],
    ['a path through a text', 'en', 'auth_flow', 'title.x', 'Fallback', 'Fallback'],
    ['a path through a text, no fallback', 'fr', 'auth_flow', 'title.x', undefined, 'title.x'],
    ['an inherited name', 'en', 'auth_flow', 'constructor', undefined, 'constructor'],
    ['an inherited section', 'fr', 'constructor', 'name', 'Fallback', 'Fallback'],
    ['the prototype', 'de', '__proto__', 'toString', undefined, 'toString'],
    ['a group instead of a text', 'en', 'settings', 'mac_dock', 'Fallback', 'Fallback'],
  ])('%s', (_, language, section, key, fallback, expected) => {
    expect(lookupText(language, section, key, fallback)).toBe(expected);
  });

  it.each(['fr', 'en', 'de'])('answers a key that no table has with the fallback, else the key (%s)', (language) => {
    expect(lookupText(language, 'notes', 'no_such_key', 'Given')).toBe('Given');
    expect(lookupText(language, 'notes', 'no_such_key')).toBe('no_such_key');
  });
});

describe('fillPlaceholders', () => {
  it.each([
    ['Downloading update… {{percent}}%', { percent: 42 }, 'Downloading update… 42%'],
    ['{count} documents', { count: 3 }, '3 documents'],
    ['{count} of {count}', { count: 2 }, '2 of {count}'],
    ['{{n}} or {n}', { n: 1 }, '1 or {n}'],
    ['Showing {shown} of {total}', { shown: '{total}', total: 9 }, 'Showing {total} of 9'],
    ['Delete {n} notes?', { count: 4 }, 'Delete {n} notes?'],
    ['Cost: {price}', { price: '$& $1' }, 'Cost: $& $1'],
    ['<b>{name}</b>', { name: '<img src=x onerror=alert(1)>' }, '<b><img src=x onerror=alert(1)></b>'],
  ])('%s', (text, values, expected) => {
    expect(fillPlaceholders(text, values)).toBe(expected);
  });
});

describe('loadLanguage', () => {
  it('shares one load between concurrent callers and keeps the table', async () => {
    const loader = vi.fn(table(ENGLISH));
    serve('en', loader);
    const [a, b] = await Promise.all([loadLanguage('en'), loadLanguage('en')]);
    expect([a, b]).toEqual([true, true]);
    expect(await loadLanguage('en')).toBe(true);
    expect(loader).toHaveBeenCalledTimes(1);
  });

  it('answers French after a failed load, and the next call loads again', async () => {
    const loader = vi.fn<LanguageLoader>().mockRejectedValueOnce(new Error('offline')).mockImplementation(table(ENGLISH));
    serve('en', loader);
    expect(await loadLanguage('en')).toBe(false);
    expect(console.error).toHaveBeenCalled();
    expect(lookupText('en', 'auth_flow', 'title')).toBe(frenchTitle);
    expect(await loadLanguage('en')).toBe(true);
    expect(loader.mock.calls.map((c) => c[0])).toEqual([0, 1]);
    expect(lookupText('en', 'auth_flow', 'title')).toBe('Sign in to continue');
  });

  it('refuses a file that holds no table, like a failed load', async () => {
    serve('en', table(['not', 'a', 'table']));
    expect(await loadLanguage('en')).toBe(false);
    expect(isLanguageLoaded('en')).toBe(false);
  });

  it('settles at once for French, and loads nothing for a code that is not ours', async () => {
    const loader = vi.fn(table(ENGLISH));
    serve('xx', loader);
    expect(await loadLanguage('fr')).toBe(true);
    expect(await loadLanguage('xx')).toBe(false);
    expect(loader).not.toHaveBeenCalled();
  });

  it('fails for a language that has no file yet', async () => {
    delete languageLoaders.es;
    expect(await loadLanguage('es')).toBe(false);
    expect(lookupText('es', 'auth_flow', 'title')).toBe(frenchTitle);
  });
});

function Probe({ seen }: { seen: string[] }) {
  const { t, tc, language } = useLocale();
  const text = `${language}:${t('auth_flow', 'title')}:${tc('no_such_key', 'fb')}`;
  seen.push(text);
  return <p>{text}</p>;
}

describe('useLocale', () => {
  it('shows French until the English table arrives, then renders again in English', async () => {
    let arrive!: (m: unknown) => void;
    serve('en', () => new Promise((r) => (arrive = r)));
    settingsStore.setState({ appLanguage: 'en' });
    const seen: string[] = [];
    const view = render(<Probe seen={seen} />);
    expect(view.container.textContent).toBe(`en:${frenchTitle}:fb`);
    expect(document.documentElement.getAttribute('dir')).toBe('ltr');
    // The table is asked for once the commit's effects have all run.
    await act(async () => {});
    await act(async () => arrive({ default: ENGLISH }));
    expect(view.container.textContent).toBe('en:Sign in to continue:fb');
  });

  it('turns the direction with the language and shows French for a code that is not ours', async () => {
    serve('ar', table(GERMAN));
    settingsStore.setState({ appLanguage: 'ar' });
    const view = render(<Probe seen={[]} />);
    expect(document.documentElement.getAttribute('dir')).toBe('rtl');
    act(() => settingsStore.getState().setAppLanguage('klingon'));
    expect(document.documentElement.getAttribute('dir')).toBe('ltr');
    expect(view.container.textContent).toBe(`fr:${frenchTitle}:fb`);
  });

  it("adopts another window's language from its storage write and its settings message", async () => {
    serve('en', table(ENGLISH));
    serve('de', table(GERMAN));
    settingsStore.setState({ appLanguage: 'fr' });
    const view = render(<Probe seen={[]} />);
    await act(async () => {
      window.dispatchEvent(new StorageEvent('storage', { key: SETTINGS_KEY, newValue: JSON.stringify({ appLanguage: 'de' }) }));
    });
    expect(settingsStore.getState().appLanguage).toBe('de');
    expect(JSON.parse(localStorage.getItem(SETTINGS_KEY)!).appLanguage).toBe('de');
    await vi.waitFor(() => expect(view.container.textContent).toBe('de:Anmelden, um fortzufahren:fb'));

    // Not a text, another key, malformed JSON: nothing changes.
    for (const [key, newValue] of [[SETTINGS_KEY, '{"appLanguage": 7}'], ['other', '{"appLanguage":"en"}'], [SETTINGS_KEY, '{oops']])
      await act(async () => void window.dispatchEvent(new StorageEvent('storage', { key, newValue })));
    expect(settingsStore.getState().appLanguage).toBe('de');

    const other = new BroadcastChannel(SETTINGS_CHANNEL);
    other.postMessage({ type: 'language-change' });
    other.postMessage({ type: 'language-change', language: 'en' });
    await vi.waitFor(() => expect(view.container.textContent).toBe('en:Sign in to continue:fb'));
    other.close();
  });

  it('removes its listeners when it goes away', async () => {
    settingsStore.setState({ appLanguage: 'fr' });
    const removed = vi.spyOn(window, 'removeEventListener');
    const close = vi.spyOn(BroadcastChannel.prototype, 'close');
    const view = render(<Probe seen={[]} />);
    view.unmount();
    expect(removed).toHaveBeenCalledWith('storage', expect.any(Function));
    expect(close).toHaveBeenCalled();
    window.dispatchEvent(new StorageEvent('storage', { key: SETTINGS_KEY, newValue: JSON.stringify({ appLanguage: 'de' }) }));
    expect(settingsStore.getState().appLanguage).toBe('fr');
  });
});
