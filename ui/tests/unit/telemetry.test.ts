// Product events and the analytics library's set-up, against a recording client and a mocked
// posthog-js.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  analyticsOptions,
  beforeSend,
  captureException,
  resetAnalyticsIdentity,
  setAnalyticsClient,
  setUpAnalytics,
  type AnalyticsClient,
  type PosthogLike,
} from '../../src/lib/analytics';
import { logger, LogLevel } from '../../src/lib/logger';
import { trackEvent } from '../../src/lib/telemetry';

const JWT = 'eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjMifQ.c2lnbmF0dXJl';
const KEY = `phc_${'a1B2'.repeat(11)}`;

vi.mock('posthog-js/no-external', () => {
  const posthog = { init: vi.fn(), register: vi.fn(), capture: vi.fn(), captureException: vi.fn(), reset: vi.fn() };
  return { default: posthog };
});
vi.mock('posthog-js/dist/exception-autocapture', () => ({}));

function recorder(overrides: Partial<AnalyticsClient> = {}) {
  const events: [string, Record<string, unknown>][] = [];
  const exceptions: [unknown, Record<string, unknown>][] = [];
  const client: AnalyticsClient = {
    capture: (name, props) => void events.push([name, props]),
    captureException: (e, props) => void exceptions.push([e, props]),
    reset: () => {},
    ...overrides,
  };
  setAnalyticsClient(client);
  return { events, exceptions };
}

beforeEach(() => {
  logger.clearLogs();
  vi.spyOn(console, 'debug').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(() => {
  setAnalyticsClient(null);
  vi.restoreAllMocks();
});

describe('trackEvent', () => {
  it('sends only what is safe', () => {
    const { events } = recorder();
    trackEvent('ask.submit', { prompt: 'my question', userText: 'hi', count: 3 });
    expect(events).toEqual([['ask.submit', { count: 3 }]]);
  });

  it.each([
    ['keeps null, booleans and numbers', { a: null, b: true, c: 1.5 }, { a: null, b: true, c: 1.5 }],
    ['drops objects, arrays, undefined and functions', { o: { x: 1 }, l: [1], u: undefined, f: () => 1, ok: 'y' }, { ok: 'y' }],
    ['drops private keys in any case', { Email: 'a', myToken: 'b', PASSWORD: 'c', content_len: 1, TextSize: 2, stage: 'request' }, { stage: 'request' }],
    ['trims keys, cuts them to 48 characters and drops empty ones', { '  spaced  ': 1, '   ': 2, ['k'.repeat(49)]: 3 }, { spaced: 1, ['k'.repeat(48)]: 3 }],
    ['cuts texts to 120 characters', { reason: 'r'.repeat(121) }, { reason: 'r'.repeat(120) }],
    ['redacts texts before cutting them', { reason: `failed ${JWT}` }, { reason: 'failed [REDACTED_JWT]' }],
  ])('%s', (_name, properties, sent) => {
    const { events } = recorder();
    trackEvent('area.action', properties as Record<string, unknown>);
    expect(events).toEqual([['area.action', sent]]);
  });

  it('looks at the first 16 entries only', () => {
    const { events } = recorder();
    const props = Object.fromEntries(Array.from({ length: 17 }, (_, i) => [`p${i}`, i]));
    trackEvent('many', props);
    expect(Object.keys(events[0]![1])).toEqual(Array.from({ length: 16 }, (_, i) => `p${i}`));
  });

  it('trims and cuts the name, and sends nothing without one', () => {
    const { events } = recorder();
    trackEvent(`  ${'n'.repeat(65)}  `);
    trackEvent('   ');
    expect(events.map(([name]) => name)).toEqual(['n'.repeat(64)]);
  });

  it('logs the event at debug level, and a failing library as a dropped event', () => {
    recorder({
      capture: () => {
        throw new Error('offline');
      },
    });
    trackEvent('notes.exported', { format: 'pdf' });
    const entries = logger.getRecentLogs();
    expect(entries.map((e) => [e.level, e.message])).toEqual([
      [LogLevel.DEBUG, '📊 PRODUCT_TELEMETRY'],
      [LogLevel.DEBUG, 'Telemetry event dropped'],
    ]);
    expect(entries[0]!.context).toMatchObject({ event: 'notes.exported', properties: { format: 'pdf' } });
    expect(typeof entries[0]!.context.at).toBe('string');
  });

  it('does nothing without analytics', () => {
    expect(() => trackEvent('x.y', { a: 1 })).not.toThrow();
    expect(() => resetAnalyticsIdentity()).not.toThrow();
    expect(() => captureException(new Error('e'), {})).not.toThrow();
  });
});

describe('analytics set-up', () => {
  type Mocked = Record<keyof PosthogLike, ReturnType<typeof vi.fn>>;
  const loaded = async (): Promise<Mocked> => (await import('posthog-js/no-external')).default as unknown as Mocked;

  it('initialises the library with the key, the host and the options, and tags every event', async () => {
    const posthog = await loaded();
    posthog.init.mockClear();
    await setUpAnalytics({ key: KEY, host: 'https://eu.i.example.com' }, async () => posthog as unknown as PosthogLike);
    expect(posthog.init).toHaveBeenCalledOnce();
    const [key, options] = posthog.init.mock.calls[0]!;
    expect(key).toBe(KEY);
    expect(options).toMatchObject({
      api_host: 'https://eu.i.example.com',
      person_profiles: 'identified_only',
      capture_exceptions: true,
      autocapture: false,
      disable_session_recording: true,
      capture_pageview: false,
      capture_pageleave: false,
      disable_external_dependency_loading: true,
    });
    expect(posthog.register).toHaveBeenCalledWith({ environment: 'production', release: '1.3.4' });
    trackEvent('auth.sign_in_clicked');
    expect(posthog.capture).toHaveBeenCalledWith('auth.sign_in_clicked', {});
    resetAnalyticsIdentity();
    expect(posthog.reset).toHaveBeenCalledOnce();
  });

  it.each([
    ['no key', { host: 'https://h' }],
    ['no host', { key: KEY }],
    ['a malformed key', { key: 'phc_short', host: 'https://h' }],
  ])('stays off with %s and never loads the library', async (_name, settings) => {
    const load = vi.fn();
    await setUpAnalytics(settings, load);
    expect(load).not.toHaveBeenCalled();
  });

  it('stays off when the library fails to load or initialise', async () => {
    await setUpAnalytics({ key: KEY, host: 'https://h' }, () => Promise.reject(new Error('chunk failed')));
    expect(() => trackEvent('a.b')).not.toThrow();
    expect(logger.getRecentLogs().some((e) => e.message === 'Analytics set-up failed')).toBe(true);
  });

  it('redacts every event before it leaves, keeping the library\'s own members', () => {
    const options = analyticsOptions('https://h');
    const send = options.before_send as typeof beforeSend;
    expect(send).toBe(beforeSend);
    const out = send({
      uuid: 'u',
      event: '$exception',
      properties: {
        token: KEY,
        $session_id: 'sess-1',
        distinct_id: 'd',
        $exception_list: [{ type: 'Error', value: `refresh failed: Bearer abc.def for ${JWT}` }],
        context: { sessionToken: 'x', url: 'https://h/cb?token=zz' },
        detail: 'sk-abcdefghijklmnop',
      },
    });
    expect(out!.properties).toEqual({
      token: KEY,
      $session_id: 'sess-1',
      distinct_id: 'd',
      $exception_list: [{ type: 'Error', value: 'refresh failed: Bearer [REDACTED] for [REDACTED_JWT]' }],
      context: { sessionToken: '[REDACTED]', url: 'https://h/cb?token=[REDACTED]' },
      detail: '[REDACTED_API_KEY]',
    });
  });
});
