import { SETTINGS_KEY } from '../stores/settings';
import { DEFAULT_LANGUAGE, isSupportedLanguage } from './languages';

// The language a page starts in, read before its first render: the stored choice when it is one of
// the twelve, else English.
export function startLanguage(): string {
  let code: unknown;
  try {
    code = storedLanguage(localStorage.getItem(SETTINGS_KEY));
  } catch {
    // Storage that cannot be read starts like a new user.
  }
  return isSupportedLanguage(code) ? code : DEFAULT_LANGUAGE;
}

// The appLanguage member of a stored settings record, whatever its kind; undefined when the text is
// missing or not a JSON record.
export function storedLanguage(text: string | null): unknown {
  if (text === null) return undefined;
  try {
    const record: unknown = JSON.parse(text);
    return record && typeof record === 'object' ? (record as { appLanguage?: unknown }).appLanguage : undefined;
  } catch {
    return undefined;
  }
}
