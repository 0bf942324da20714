// The twelve interface languages, in the order of every language picker.
export interface LanguageName {
  code: string;
  name: string;
  rtl: boolean;
}

export const languageNames: readonly LanguageName[] = [
  { code: 'fr', name: 'Français', rtl: false },
  { code: 'en', name: 'English', rtl: false },
  { code: 'es', name: 'Español', rtl: false },
  { code: 'de', name: 'Deutsch', rtl: false },
  { code: 'it', name: 'Italiano', rtl: false },
  { code: 'pt', name: 'Português', rtl: false },
  { code: 'ja', name: '日本語', rtl: false },
  { code: 'zh', name: '中文', rtl: false },
  { code: 'hi', name: 'हिन्दी', rtl: false },
  { code: 'fa', name: 'فارسی', rtl: true },
  { code: 'ar', name: 'العربية', rtl: true },
  { code: 'is', name: 'Íslenska', rtl: false },
];

// French is built into the entry script and answers every lookup another table cannot.
export const FALLBACK_LANGUAGE = 'fr';
// A new user, or one whose stored choice is not a language of ours, starts in English.
export const DEFAULT_LANGUAGE = 'en';

export function isSupportedLanguage(code: unknown): code is string {
  return typeof code === 'string' && languageNames.some((l) => l.code === code);
}

export function isRightToLeft(code: unknown): boolean {
  return languageNames.some((l) => l.code === code && l.rtl);
}

// The code a window shows: the stored choice when it is one of ours, else French.
export function effectiveLanguage(code: unknown): string {
  return isSupportedLanguage(code) ? code : FALLBACK_LANGUAGE;
}
