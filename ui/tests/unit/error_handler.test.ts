import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setAnalyticsClient } from '../../src/lib/analytics';
import { ErrorHandler, MAX_ERRORS, userMessageFor, type AppError } from '../../src/lib/error_handler';
import { logger } from '../../src/lib/logger';

let handler: ErrorHandler;
const reported: [unknown, Record<string, unknown>][] = [];

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(new Date('2026-01-05T09:00:00Z'));
  for (const m of ['error', 'warn', 'debug', 'groupCollapsed', 'groupEnd'] as const) vi.spyOn(console, m).mockImplementation(() => {});
  logger.clearLogs();
  reported.length = 0;
  setAnalyticsClient({ capture: () => {}, captureException: (e, p) => void reported.push([e, p]), reset: () => {} });
  handler = new ErrorHandler();
});
afterEach(() => {
  handler.destroy();
  setAnalyticsClient(null);
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('classification', () => {
  it.each([
    ['Network request failed', 'network', 'high'],
    ['fetch aborted', 'network', 'medium'],
    ['Permission denied by user', 'permission', 'high'],
    ['access denied', 'permission', 'medium'],
    ['audio device lost', 'audio', 'medium'],
    ['Microphone busy', 'audio', 'medium'],
    ['API quota', 'api', 'medium'],
    ['OpenAI replied 500', 'api', 'medium'],
    ['storage full', 'storage', 'medium'],
    ['file missing, fatal', 'storage', 'critical'],
    ['Validation failed', 'unknown', 'low'],
    ['invalid input', 'unknown', 'low'],
    ['critical network outage', 'network', 'critical'],
    ['something else', 'unknown', 'medium'],
  ])('an Error "%s" is %s, %s', (message, type, severity) => {
    expect(handler.handle(new Error(message))).toMatchObject({ type, severity, message });
  });

  it('takes a text as unknown and medium whatever it says', () => {
    expect(handler.handle('network permission critical')).toMatchObject({ type: 'unknown', severity: 'medium' });
  });

  it('uses a ready record unchanged but for the extra context', () => {
    const first = handler.handle(new Error('disk file'), { extra: { a: 1 } });
    const again = handler.handle(first, { extra: { b: 2 } });
    expect(again).toMatchObject({ id: first.id, type: 'storage', context: { a: 1, b: 2 } });
    expect(again.id).toMatch(/^error_\d+_[0-9a-z]{9}$/);
  });

  it.each([
    ['handleNetworkError', 'x', 'network', 'high', 'Erreur réseau: x'],
    ['handleAudioError', 'x', 'audio', 'medium', 'Erreur audio: x'],
    ['handleAPIError', 'x', 'api', 'high', 'Erreur API: x'],
    ['handleStorageError', 'x', 'storage', 'medium', 'Erreur de stockage: x'],
    ['handlePermissionError', 'Need mic', 'permission', 'high', 'Need mic'],
    ['handleValidationError', 'Bad date', 'validation', 'low', 'Bad date'],
    ['handleCriticalError', 'microphone vanished', 'audio', 'critical', 'Erreur critique: microphone vanished'],
    ['handleCriticalError', 'boom', 'unknown', 'critical', 'Erreur critique: boom'],
  ] as const)('%s(%j) gives %s, %s, %j', (method, input, type, severity, message) => {
    const out = (handler[method] as (e: unknown, c?: Record<string, unknown>) => AppError)(new Error(input), { where: 'test' });
    expect(out).toMatchObject({ type, severity, message, context: { where: 'test' } });
  });

  it('reports critical errors, redacted, with their record', () => {
    const error = new Error('token refresh failed');
    const out = handler.handleCriticalError(error, { authorization: 'Bearer abc', note: 'sk-abcdefghijklmnop' });
    expect(reported).toEqual([[error, { errorId: out.id, errorType: 'unknown', severity: 'critical', context: { authorization: '[REDACTED]', note: '[REDACTED_API_KEY]' } }]]);
    expect(logger.getRecentLogs().some((e) => e.message === 'Critical error reported:')).toBe(true);
  });

  it('reports only when asked, and survives a failing library', () => {
    handler.handle(new Error('a'));
    expect(reported).toEqual([]);
    setAnalyticsClient({ capture: () => {}, captureException: () => { throw new Error('down'); }, reset: () => {} });
    expect(() => handler.handle('b', { reportToPostHog: true })).not.toThrow();
    expect(logger.getRecentLogs().some((e) => e.message === 'Failed to report to PostHog:')).toBe(true);
  });
});

describe('the store', () => {
  it('keeps the newest 50, newest first', () => {
    for (let i = 0; i < MAX_ERRORS + 3; i++) handler.handle(`e${i}`, { logToConsole: false });
    const errors = handler.getErrors();
    expect(errors).toHaveLength(MAX_ERRORS);
    expect(errors[0]!.message).toBe('e52');
    expect(errors.at(-1)!.message).toBe('e3');
  });

  it('drops errors older than an hour every five minutes', () => {
    handler.handle('old');
    vi.advanceTimersByTime(3_400_000);
    handler.handle('recent');
    // At the purge of the sixtieth minute 'old' is exactly an hour old and stays.
    vi.advanceTimersByTime(200_000);
    expect(handler.getErrors().map((e) => e.message)).toEqual(['recent', 'old']);
    vi.advanceTimersByTime(300_000);
    expect(handler.getErrors().map((e) => e.message)).toEqual(['recent']);
  });

  it('filters, clears, and calls every listener even when one throws', () => {
    const heard: string[] = [];
    handler.onError(() => {
      throw new Error('listener broke');
    });
    const off = handler.onError((e) => heard.push(e.message));
    handler.handle(new Error('network down'));
    handler.handle(new Error('invalid'));
    off();
    handler.handle('unheard');
    expect(heard).toEqual(['network down', 'invalid']);
    expect(logger.getRecentLogs().filter((e) => e.message === 'Error listener failed')).toHaveLength(3);
    expect(handler.getErrorsByType('network').map((e) => e.message)).toEqual(['network down']);
    expect(handler.getErrorsBySeverity('low').map((e) => e.message)).toEqual(['invalid']);
    handler.clearErrorsOlderThan(0);
    expect(handler.getErrors()).toHaveLength(3);
    handler.clearErrors();
    expect(handler.getErrors()).toEqual([]);
  });

  it('stops purging and forgets everything on destroy', () => {
    handler.handle('x');
    handler.destroy();
    expect(handler.getErrors()).toEqual([]);
    expect(vi.getTimerCount()).toBe(0);
  });

  it('prints a redacted group at debug level and works out the user message', () => {
    handler.handle(new Error('network failure with Bearer abc'), { extra: { password: 'pw' } });
    expect(console.groupCollapsed).toHaveBeenCalledWith('🔴 [NETWORK] network failure with Bearer [REDACTED]');
    const debug = logger.getRecentLogs().filter((e) => e.level === 3);
    expect(debug[0]!.context).toMatchObject({ severity: 'high', context: { password: '[REDACTED]' } });
    expect(JSON.stringify(logger.getRecentLogs())).not.toContain('Bearer abc');
    expect(debug[1]).toMatchObject({ message: 'User message', context: { message: 'Problème de connexion internet. Vérifiez votre connexion et réessayez.' } });
  });
});

it.each([
  ['network', 'Problème de connexion internet. Vérifiez votre connexion et réessayez.'],
  ['permission', "Permission manquante. Veuillez autoriser l'application dans les réglages système."],
  ['audio', "Problème avec l'audio. Vérifiez que votre microphone fonctionne."],
  ['api', "Erreur de communication avec l'IA. Vérifiez votre clé API."],
  ['storage', "Problème de sauvegarde. Vérifiez l'espace disque disponible."],
  ['validation', 'Données invalides. Vérifiez votre saisie.'],
  ['unknown', 'own message'],
] as const)('the user message of %s', (type, text) => {
  const error = { id: 'error_1_a', type, severity: 'low', message: 'own message', context: {}, timestamp: new Date() } as AppError;
  expect(userMessageFor(error)).toBe(text);
  expect(userMessageFor({ ...error, type: 'unknown', message: '' })).toBe("Une erreur inattendue s'est produite.");
});
