// The sign-in box's message: a browser that could not be opened, a network failure, or any other
// authentication error with its text.
type Lookup = (section: string, key: string, fallback: string) => string;

const NETWORK = /network|fetch failed|timeout|timed out|econnrefused|enotfound|failed to fetch/i;

export function signInErrorText(t: Lookup, openFailed: boolean, authError: string | null): string | null {
  if (openFailed) return t('auth_flow', 'open_failed', 'Could not open the browser. Try again.');
  if (!authError) return null;
  if (NETWORK.test(authError)) return t('errors', 'network_unreachable', 'Unable to connect right now. Check your internet connection.');
  return `${t('auth_flow', 'failed', 'Could not confirm sign-in. Please try again.')} (${authError})`;
}
