import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { LogLevel, Logger, logFailure, logger, MAX_LOG_ENTRIES, redact, redactContext, redactText } from '../../src/lib/logger';

const JWT = 'eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjMifQ.c2lnbmF0dXJl';

describe('redaction of texts', () => {
  it.each([
    ['Authorization: Bearer abc.DEF-123_~+/==', 'Authorization: Bearer [REDACTED]'],
    [`token ${JWT} end`, 'token [REDACTED_JWT] end'],
    ['unsigned eyJhbGciOiJub25lIn0.eyJzdWIiOiIxIn0. end', 'unsigned [REDACTED_JWT] end'],
    ['key sk-proj-abcdEFGH1234_x rest', 'key [REDACTED_API_KEY] rest'],
    ['short sk-abc is not a key', 'short sk-abc is not a key'],
    ['task-abcdefghijklmnop stays', 'task-abcdefghijklmnop stays'],
    ['https://h/cb?token=abc&x=1', 'https://h/cb?token=[REDACTED]&x=1'],
    ['a?access_token=abc#frag', 'a?access_token=[REDACTED]#frag'],
    ['refresh_token=zz other', 'refresh_token=[REDACTED] other'],
    ['TOKEN=xyz', 'TOKEN=[REDACTED]'],
    ['no secret here', 'no secret here'],
    [`Bearer ${JWT}`, 'Bearer [REDACTED]'],
  ])('%s', (input, output) => {
    expect(redactText(input)).toBe(output);
  });
});

describe('redaction of contexts', () => {
  it('replaces sensitive keys in any case and at any depth', () => {
    const out = redact({
      Authorization: 'x',
      nested: { SessionToken: 1, apiKey: 'k', API_KEY: 'k', Cookie: 'c', password: 'p', clientSecret: 's', refreshAt: 3, accessLevel: 'a', name: 'ok' },
      list: [{ token: 't', value: 'Bearer abc' }],
    });
    expect(out).toEqual({
      Authorization: '[REDACTED]',
      nested: {
        SessionToken: '[REDACTED]',
        apiKey: '[REDACTED]',
        API_KEY: '[REDACTED]',
        Cookie: '[REDACTED]',
        password: '[REDACTED]',
        clientSecret: '[REDACTED]',
        refreshAt: '[REDACTED]',
        accessLevel: '[REDACTED]',
        name: 'ok',
      },
      list: [{ token: '[REDACTED]', value: 'Bearer [REDACTED]' }],
    });
  });

  it('cuts nesting deeper than six levels', () => {
    const six = { l1: { l2: { l3: { l4: { l5: { l6: 'kept' } } } } } };
    expect(redact(six)).toEqual(six);
    const seven = { l1: { l2: { l3: { l4: { l5: { l6: { l7: 'cut' } } } } } } };
    expect(redact(seven)).toEqual({ l1: { l2: { l3: { l4: { l5: { l6: '[max-depth]' } } } } } });
  });

  it('turns bigints into text, errors into records and cycles into a marker', () => {
    const error = new TypeError('failed with Bearer abc');
    const cyclic: Record<string, unknown> = { n: 10n };
    cyclic.self = cyclic;
    const out = redact({ error, cyclic }) as { error: Record<string, unknown>; cyclic: Record<string, unknown> };
    expect(out.error).toMatchObject({ name: 'TypeError', message: 'failed with Bearer [REDACTED]' });
    expect(String(out.error.stack)).not.toContain('Bearer abc');
    expect(out.cyclic).toEqual({ n: '10', self: '[circular]' });
  });

  it('wraps what is not a plain object', () => {
    expect(redactContext('Bearer abc')).toEqual({ data: 'Bearer [REDACTED]' });
    expect(redactContext([1, 2])).toEqual({ data: [1, 2] });
    expect(redactContext(new Error('e'))).toMatchObject({ data: { name: 'Error', message: 'e' } });
    expect(redactContext(undefined)).toEqual({});
    expect(redactContext(null)).toEqual({ data: null });
  });
});

describe('logger', () => {
  let log: Logger;
  beforeEach(() => {
    log = new Logger();
  });
  afterEach(() => vi.restoreAllMocks());

  it('prints every level with the time, the level name and the message, then the context', () => {
    const printed: unknown[][] = [];
    for (const m of ['error', 'warn', 'info', 'debug'] as const) vi.spyOn(console, m).mockImplementation((...a: unknown[]) => void printed.push([m, ...a]));
    log.error('boom Bearer abc', { token: 't', n: 1 }, new Error('sk-abcdefghijklmnop'));
    log.warn('w');
    log.info('i', 'plain');
    log.debug('d');
    log.trace('t');
    expect(printed.map((p) => [p[0], String(p[1]).replace(/^\[[^\]]+\] /, '')])).toEqual([
      ['error', 'ERROR: boom Bearer [REDACTED]'],
      ['warn', 'WARN: w'],
      ['info', 'INFO: i'],
      ['debug', 'DEBUG: d'],
      ['debug', 'TRACE: t'],
    ]);
    expect(String(printed[0]![1])).toMatch(/^\[\d{4}-\d\d-\d\dT[\d:.]+Z\] /);
    expect(printed[0]![2]).toEqual({ token: '[REDACTED]', n: 1 });
    expect(printed[0]![3]).toMatchObject({ name: 'Error', message: '[REDACTED_API_KEY]' });
    expect(printed[2]![2]).toEqual({ data: 'plain' });
    expect(log.getRecentLogs(2).map((e) => e.level)).toEqual([LogLevel.DEBUG, LogLevel.TRACE]);
    expect(JSON.parse(log.exportLogs())).toHaveLength(5);
  });

  it('keeps the last 1,000 entries, whatever is printed', () => {
    vi.spyOn(console, 'debug').mockImplementation(() => {});
    log.setLogLevel(LogLevel.ERROR);
    for (let i = 0; i < MAX_LOG_ENTRIES + 5; i++) log.debug(`m${i}`);
    const all = log.getRecentLogs(5000);
    expect(all).toHaveLength(MAX_LOG_ENTRIES);
    expect(all[0]!.message).toBe('m5');
    expect(console.debug).not.toHaveBeenCalled();
    expect(log.getRecentLogs()).toHaveLength(100);
    log.clearLogs();
    expect(log.getRecentLogs()).toEqual([]);
  });

  it('turns a message that is not text into text', () => {
    vi.spyOn(console, 'info').mockImplementation(() => {});
    log.info({ token: 'Bearer abc' });
    log.info(42);
    expect(log.getRecentLogs().map((e) => e.message)).toEqual(['{"token":"Bearer [REDACTED]"}', '42']);
  });
});

describe('logFailure', () => {
  it.each([
    ['error', undefined, LogLevel.ERROR],
    ['warn', 'warn', LogLevel.WARN],
  ] as const)('keeps a rejection as an %s entry, its token redacted', async (_name, level, expected) => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    logger.clearLogs();
    await Promise.reject(new Error('refused: Bearer abc.def')).catch(level ? logFailure('❌ call failed', level) : logFailure('❌ call failed'));
    const [entry] = logger.getRecentLogs(10);
    expect(entry).toMatchObject({ level: expected, message: '❌ call failed' });
    expect(JSON.stringify(entry)).toContain('Bearer [REDACTED]');
    expect(JSON.stringify(entry)).not.toContain('abc.def');
  });
});
