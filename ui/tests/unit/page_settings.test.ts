// The realtime origin as the page reads it from what native code defined before the page started,
// and the sub-protocols that carry the client secret.
import { describe, expect, it } from 'vitest';
import {
  InvalidClientSecret,
  MissingRealtimeOrigin,
  realtimeOrigin,
  realtimeSocketProtocols,
  realtimeSocketUrl,
} from '../../src/bridge/page_settings';

// The global exactly as the native page settings script defines it.
function scopeWith(settings: unknown) {
  const scope = {};
  Object.defineProperty(scope, '__vrix_settings__', { value: Object.freeze(settings), configurable: false, enumerable: false, writable: false });
  return scope;
}

describe('realtime origin', () => {
  it('is the origin native code gave, and the socket address is built on it', () => {
    const scope = scopeWith({ realtimeOrigin: 'wss://127.0.0.1:4443' });
    expect(realtimeOrigin(scope)).toBe('wss://127.0.0.1:4443');
    expect(realtimeSocketUrl('gpt-realtime-2.1-mini', scope)).toBe('wss://127.0.0.1:4443/v1/realtime?model=gpt-realtime-2.1-mini');
    expect(realtimeSocketUrl('a b&c', scope)).toBe('wss://127.0.0.1:4443/v1/realtime?model=a%20b%26c');
  });

  it.each([
    ['no settings at all', {}],
    ['no origin', scopeWith({})],
    ['a number', scopeWith({ realtimeOrigin: 443 })],
    ['a plain socket', scopeWith({ realtimeOrigin: 'ws://127.0.0.1:4443' })],
    ['an origin with a path', scopeWith({ realtimeOrigin: 'wss://realtime.test/v1' })],
  ])('is refused with %s, with no fallback of the page', (_name, scope) => {
    expect(() => realtimeOrigin(scope)).toThrow(MissingRealtimeOrigin);
  });
});

describe('realtime sub-protocols', () => {
  it('offer "realtime", then the secret under the browser prefix', () => {
    expect(realtimeSocketProtocols('ek_68af2c-9Z.x')).toEqual(['realtime', 'openai-insecure-api-key.ek_68af2c-9Z.x']);
  });

  it.each([
    ['an empty secret', ''],
    ['a space', 'ek_a b'],
    ['a comma, which would split it in two', 'ek_a,realtime'],
    ['a line break', 'ek_a\r\nX: 1'],
    ['a non-ASCII letter', 'ek_é'],
  ])('refuse %s without quoting the secret', (_name, secret) => {
    let error: unknown;
    try {
      realtimeSocketProtocols(secret);
    } catch (e) {
      error = e;
    }
    expect(error).toBeInstanceOf(InvalidClientSecret);
    expect((error as Error).message).not.toContain('ek_');
  });
});
