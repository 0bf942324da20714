export { languageNames, isSupportedLanguage, isRightToLeft, effectiveLanguage, DEFAULT_LANGUAGE, FALLBACK_LANGUAGE, type LanguageName } from './languages';
export { loadLanguage, lookupText, isLanguageLoaded, type TextTable } from './tables';
export { useLocale, type Locale } from './useLocale';
export { fillPlaceholders, type PlaceholderValues } from './placeholders';
export { startLanguage } from './start';
