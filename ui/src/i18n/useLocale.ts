// Every visible text of a component, looked up in the window's interface language. The language
// follows the settings store and what other windows announce; the document's direction follows it.
import { useCallback, useEffect, useSyncExternalStore } from 'react';
import { SETTINGS_CHANNEL, SETTINGS_KEY, settingsStore, useSettingsStore } from '../stores/settings';
import { effectiveLanguage, isRightToLeft } from './languages';
import { storedLanguage } from './start';
import { isLanguageLoaded, loadLanguage, lookupText, subscribeTables, tablesVersion } from './tables';

export interface Locale {
  t(section: string, key: string, fallback?: string): string;
  tc(key: string, fallback?: string): string;
  language: string;
}

function adopt(current: string, announced: unknown): void {
  if (typeof announced === 'string' && announced && announced !== current) settingsStore.getState().setAppLanguage(announced);
}

// The store may have moved on since a render (a window's first render sees the defaults until its
// settings load in the same commit): only the current language sets the direction or loads.
const isCurrent = (language: string) => effectiveLanguage(settingsStore.getState().appLanguage) === language;

export function useLocale(): Locale {
  const chosen = useSettingsStore((s) => s.appLanguage);
  const language = effectiveLanguage(chosen);
  const tables = useSyncExternalStore(subscribeTables, tablesVersion);


  useEffect(() => {
    if (isCurrent(language)) document.documentElement.setAttribute('dir', isRightToLeft(language) ? 'rtl' : 'ltr');
  }, [language]);

  // Another window's choice, through its storage write or its settings message.
  useEffect(() => {
    const onStorage = (event: StorageEvent) => {
      if (event.key === SETTINGS_KEY) adopt(chosen, storedLanguage(event.newValue));
    };
    window.addEventListener('storage', onStorage);
    let channel: BroadcastChannel | undefined;
    try {
      channel = new BroadcastChannel(SETTINGS_CHANNEL);
      channel.onmessage = (event: MessageEvent) => {
        const message: unknown = event.data;
        if (message && typeof message === 'object' && (message as { type?: unknown }).type === 'language-change')
          adopt(chosen, (message as { language?: unknown }).language);
      };
    } catch {
      // Without the channel the storage event still brings other windows' choices.
    }
    return () => {
      window.removeEventListener('storage', onStorage);
      channel?.close();
    };
  }, [chosen]);

  // Until the table arrives the lookups answer French; its arrival re-renders through `tables`.
  // A screen's effects run before `App`'s, which loads the window's settings: the check waits until
  // every effect of the commit has run, so a screen's first render does not load the default table.
  useEffect(() => {
    let gone = false;
    queueMicrotask(() => {
      if (!gone && isCurrent(language) && !isLanguageLoaded(language)) void loadLanguage(language);
    });
    return () => {
      gone = true;
    };
  }, [language]);

  const t = useCallback(
    (section: string, key: string, fallback?: string) => lookupText(language, section, key, fallback),
    // `tables` changes when a table arrives, so the texts are looked up again.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [language, tables],
  );
  const tc = useCallback((key: string, fallback?: string) => t('common', key, fallback), [t]);
  return { t, tc, language };
}
