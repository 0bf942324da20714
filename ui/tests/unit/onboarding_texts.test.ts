// The sign-in box's messages and the update's failure messages.
import { describe, expect, it } from 'vitest';
import { signInErrorText } from '../../src/components/layout/windows/signInText';
import { clampPercent, installFailureText } from '../../src/components/update/updateText';

const t = (_s: string, _k: string, fallback: string) => fallback;
const NETWORK = 'Unable to connect right now. Check your internet connection.';
const FAILED = 'Could not confirm sign-in. Please try again.';

describe('sign-in error', () => {
  it.each<[boolean, string | null, string | null]>([
    [false, null, null],
    [true, null, 'Could not open the browser. Try again.'],
    [true, 'fetch failed', 'Could not open the browser. Try again.'],
    [false, 'Network error', NETWORK],
    [false, 'TypeError: Failed to fetch', NETWORK],
    [false, 'request TIMED OUT', NETWORK],
    [false, 'timeout after 10s', NETWORK],
    [false, 'connect ECONNREFUSED 127.0.0.1', NETWORK],
    [false, 'getaddrinfo ENOTFOUND api', NETWORK],
    [false, 'invalid_code', `${FAILED} (invalid_code)`],
    [false, '<b>html</b>', `${FAILED} (<b>html</b>)`],
    // The native text of a late sign-in link, shown in the user's language rather than in French.
    [false, 'Ce lien de connexion a expiré. Reconnectez-vous.', 'This sign-in link has expired. Please sign in again.'],
  ])('openFailed %s, error %j', (openFailed, error, text) => {
    expect(signInErrorText(t, openFailed, error)).toBe(text);
  });
});

describe('update failure', () => {
  it.each([
    ['write: No Space Left On Device', 'Not enough disk space to install the update. Free up some space and try again.'],
    ['There is NOT ENOUGH SPACE ON THE DISK.', 'Not enough disk space to install the update. Free up some space and try again.'],
    ['signature mismatch', 'The update failed. Please try again.'],
    ['', 'The update failed. Please try again.'],
  ])('%j', (error, text) => {
    expect(installFailureText(t, error)).toBe(text);
  });

  it('keeps the progress within 0..100', () => {
    expect([clampPercent(-5), clampPercent(42.6), clampPercent(250), clampPercent(Number.NaN)]).toEqual([0, 42.6, 100, 0]);
  });
});
