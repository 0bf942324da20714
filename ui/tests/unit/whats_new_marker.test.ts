// The what's-new marker: shown once per announcement, and a page storage that fails never shows it
// over and over.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { WHATS_NEW_ID, WHATS_NEW_KEY, markWhatsNewSeen, whatsNewSeen } from '../../src/components/Tutorial/whatsNew';

afterEach(() => {
  vi.unstubAllGlobals();
  localStorage.clear();
});

const failingStorage = (method: 'getItem' | 'setItem') => ({
  getItem: (key: string) => (method === 'getItem' ? fail('SecurityError') : localStorage.getItem(key)),
  setItem: () => fail('QuotaExceededError'),
});
function fail(text: string): never {
  throw new Error(text);
}

describe('the what\'s-new marker', () => {
  it.each([
    ['no marker', null, false],
    ['an older announcement', 'older-announcement', false],
    ['this announcement', WHATS_NEW_ID, true],
  ])('%s', (_name, stored, seen) => {
    if (stored !== null) localStorage.setItem(WHATS_NEW_KEY, stored);
    expect(whatsNewSeen()).toBe(seen);
  });

  it('counts a storage that cannot be read as seen', () => {
    vi.stubGlobal('localStorage', failingStorage('getItem'));
    expect(whatsNewSeen()).toBe(true);
  });

  it('marks this announcement, and a storage that cannot be written is no error', () => {
    markWhatsNewSeen();
    expect(localStorage.getItem(WHATS_NEW_KEY)).toBe(WHATS_NEW_ID);
    localStorage.clear();
    const real = localStorage;
    vi.stubGlobal('localStorage', { getItem: (key: string) => real.getItem(key), setItem: () => fail('QuotaExceededError') });
    expect(() => markWhatsNewSeen()).not.toThrow();
    expect(whatsNewSeen()).toBe(false);
  });
});
