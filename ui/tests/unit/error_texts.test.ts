// Error texts for the user, rule by rule, in French and English (the real tables).
import { beforeAll, describe, expect, it } from 'vitest';
import { loadLanguage, lookupText } from '../../src/i18n';
import {
  chatErrorCodes,
  describeListenAnswerError,
  describeListenStartError,
  describeServiceError,
  describeSignInError,
  errorTextFor,
  isNetworkError,
  type Translate,
} from '../../src/lib/error_texts';

const t = (language: string): Translate => (section, key, fallback) => lookupText(language, section, key, fallback);

beforeAll(async () => {
  expect(await loadLanguage('en')).toBe(true);
});

// The texts of the two tables, as a user sees them.
const TEXT = {
  fr: {
    quota: 'Vos crédits OpenAI sont épuisés',
    network: 'Connexion impossible pour le moment. Vérifiez votre connexion internet.',
    sendFailed: "Erreur lors de l'envoi du message.",
    answer: 'Une erreur est survenue pendant la réponse.',
    start: 'Impossible de démarrer Listen.',
    systemAudio: "Le son du système n'a pas pu démarrer. Vérifiez les autorisations, puis réessayez.",
    mic: 'Impossible de démarrer le microphone. Vérifiez les autorisations, puis réessayez.',
    context: 'Le serveur a refusé les réglages ou le contexte de Listen. Essayez avec moins de contexte ou moins de documents. Si le problème persiste, contactez le support.',
    signIn: 'Impossible de confirmer la connexion. Veuillez réessayer.',
  },
  en: {
    quota: 'Your OpenAI credits are exhausted',
    network: 'Unable to connect right now. Check your internet connection.',
    sendFailed: 'Error sending the message.',
    answer: 'An error occurred during the response.',
    start: 'Failed to start Listen.',
    systemAudio: "System audio couldn't start. Check permissions then retry.",
    mic: "Couldn't start the microphone. Check permissions then retry.",
    context: 'The server rejected the Listen settings or context. Try with less context or fewer documents. If it still fails, contact support.',
    signIn: 'Could not confirm sign-in. Please try again.',
  },
};

// Keys in no table: their English fallback in every language.
const UNTABLED = {
  claudeRate: 'Claude is temporarily rate limited. Please try again shortly.',
  unauthorized: 'Your session has expired. Please sign in again.',
  openaiDown: "OpenAI's realtime service is having issues right now. Please try again in a moment.",
  session: "Couldn't verify your session. Try signing out and back in.",
  connection: "Couldn't connect to the AI service. Check your connection and try again.",
};

describe.each(['fr', 'en'] as const)('in %s', (language) => {
  const tr = t(language);
  const x = TEXT[language];

  it.each([
    ['', null],
    ['OPENAI_QUOTA_EXCEEDED', 'quota'],
    ['  openai_quota_exceeded ', 'quota'],
    ['stream failed: CLAUDE_RATE_LIMITED (429)', 'claudeRate'],
    // Table order decides between two codes in one text.
    ['UNAUTHORIZED after OPENAI_QUOTA_EXCEEDED', 'quota'],
    ['Token validation failed: 401 unauthorized', 'unauthorized'],
    ['something else', null],
  ])('describeServiceError(%j)', (input, text) => {
    const expected = text === null ? null : (x as Record<string, string>)[text] ?? UNTABLED[text as keyof typeof UNTABLED];
    expect(describeServiceError(tr, input)).toBe(expected);
  });

  it.each([
    ['OPENAI_QUOTA_EXCEEDED', x.quota],
    [new Error('TypeError: Failed to fetch'), x.network],
    ['request timed out', x.network],
    ['boom', x.sendFailed],
    ['', x.sendFailed],
  ])('errorTextFor(%j)', (input, expected) => {
    expect(errorTextFor(tr, input)).toBe(expected);
  });

  it.each([
    ['', x.answer],
    ['ECONNREFUSED 127.0.0.1', x.network],
    ['stream cut', x.answer],
  ])('describeListenAnswerError(%j)', (input, expected) => {
    expect(describeListenAnswerError(tr, input)).toBe(expected);
  });

  it.each([
    ['', x.start],
    ['system_audio_start_failed: audiotee exited', x.systemAudio],
    ['mic_capture_start_failed', x.mic],
    // A capture failure wins over a code in the same text.
    ['mic_capture_start_failed UNAUTHORIZED', x.mic],
    ['OPENAI_QUOTA_EXCEEDED', x.quota],
    ['VALIDATION_ERROR: context too long', x.context],
    ['PAYLOAD_TOO_LARGE', x.context],
    ['OPENAI_REALTIME_SESSION_ERROR', UNTABLED.openaiDown],
    ['Token validation failed: 500', UNTABLED.session],
    ['websocket_connect_failed: tls handshake', UNTABLED.connection],
    // A network word after the rules above.
    ['websocket_connect_failed: network down', UNTABLED.connection],
    ['getaddrinfo ENOTFOUND api', x.network],
    ['session_already_active', x.start],
  ])('describeListenStartError(%j)', (input, expected) => {
    expect(describeListenStartError(tr, input)).toBe(expected);
  });

  it.each([
    [undefined, x.signIn],
    ['', x.signIn],
    ['fetch failed', x.network],
    ['Code exchange failed: 400', `${x.signIn} (Code exchange failed: 400)`],
  ])('describeSignInError(%j)', (input, expected) => {
    expect(describeSignInError(tr, input)).toBe(expected);
  });
});

it.each([
  ['Network unreachable', true],
  ['fetch failed', true],
  ['TIMEOUT', true],
  ['read timed out', true],
  ['connect ECONNREFUSED', true],
  ['ENOTFOUND', true],
  ['Failed to fetch', true],
  ['fetch', false],
  ['Session already active', false],
  ['', false],
])('isNetworkError(%j) is %s', (text, expected) => {
  expect(isNetworkError(text)).toBe(expected);
});

it('maps the eight service codes to error keys in table order', () => {
  expect(Object.keys(chatErrorCodes)).toEqual([
    'OPENAI_QUOTA_EXCEEDED',
    'OPENAI_API_KEY_UNAUTHORIZED',
    'OPENAI_ACCESS_FORBIDDEN',
    'CLAUDE_UNAUTHORIZED',
    'CLAUDE_RATE_LIMITED',
    'CLAUDE_REQUEST_REJECTED',
    'CLAUDE_UNAVAILABLE',
    'UNAUTHORIZED',
  ]);
});
