// The sign-in box's message: a browser that could not be opened, a network failure, a link that
// came when no sign-in was waiting, or any other authentication error with its text.
import { isNetworkError, textOf } from '../../../lib/error_texts';
import fr from '../../../i18n/locales/fr.json';

type Lookup = (section: string, key: string, fallback: string) => string;

// The native side tells of a late sign-in link in the reference (French) text; the page shows it
// in the user's language.
const EXPIRED_LINK = fr.auth_flow.link_expired;

export function signInErrorText(t: Lookup, openFailed: boolean, authError: string | null): string | null {
  if (openFailed) return t('auth_flow', 'open_failed', 'Could not open the browser. Try again.');
  if (!authError) return null;
  if (authError.trim() === EXPIRED_LINK) return t('auth_flow', 'link_expired', 'This sign-in link has expired. Please sign in again.');
  if (isNetworkError(authError)) return t('errors', 'network_unreachable', 'Unable to connect right now. Check your internet connection.');
  return `${t('auth_flow', 'failed', 'Could not confirm sign-in. Please try again.')} (${authError})`;
}

// The sign-in page's address in the text of a refused open ("Could not open {address} in the
// browser: …"), so the user can open it by hand; null when the text names no web address.
export function signInAddress(failure: unknown): string | null {
  const found = /^Could not open (\S+) in the browser:/.exec(textOf(failure));
  if (!found) return null;
  try {
    const url = new URL(found[1] ?? '');
    return url.protocol === 'https:' || url.protocol === 'http:' ? url.href : null;
  } catch {
    return null;
  }
}
