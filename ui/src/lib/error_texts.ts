// Native and service error texts turned into what the user reads. Each function takes the window's
// lookup (section, key, English fallback) and the error; every rule is tried in its order.

export type Translate = (section: string, key: string, fallback?: string) => string;

interface CodeText {
  key: string;
  fallback: string;
}

// Codes the service sends in its "x-error-code" header, in the order they are looked for.
export const chatErrorCodes: Readonly<Record<string, CodeText>> = Object.freeze({
  OPENAI_QUOTA_EXCEEDED: { key: 'openai_quota_exceeded', fallback: 'Your OpenAI credits are exhausted' },
  OPENAI_API_KEY_UNAUTHORIZED: { key: 'openai_api_key_unauthorized', fallback: 'OpenAI key rejected' },
  OPENAI_ACCESS_FORBIDDEN: { key: 'openai_access_forbidden', fallback: 'OpenAI access denied' },
  CLAUDE_UNAUTHORIZED: { key: 'claude_unauthorized', fallback: 'Claude authentication failed. Please try again.' },
  CLAUDE_RATE_LIMITED: { key: 'claude_rate_limited', fallback: 'Claude is temporarily rate limited. Please try again shortly.' },
  CLAUDE_REQUEST_REJECTED: { key: 'claude_request_rejected', fallback: 'Claude could not process this request. Please try again.' },
  CLAUDE_UNAVAILABLE: { key: 'claude_unavailable', fallback: 'Claude is temporarily unavailable. Please try again.' },
  UNAUTHORIZED: { key: 'unauthorized', fallback: 'Your session has expired. Please sign in again.' },
});

const CODES = Object.keys(chatErrorCodes);

const TEXTS = {
  networkUnreachable: { key: 'network_unreachable', fallback: 'Unable to connect right now. Check your internet connection.' },
  textSendFailed: { key: 'text_send_failed', fallback: 'Error sending the message.' },
  listenAnswerError: { key: 'listen_answer_error', fallback: 'An error occurred during the response.' },
  listenStartFailed: { key: 'listen_start_failed', fallback: 'Failed to start Listen.' },
  listenSystemAudioFailed: { key: 'listen_system_audio_failed', fallback: "System audio couldn't start. Check permissions then retry." },
  listenMicCaptureFailed: { key: 'listen_mic_capture_failed', fallback: "Couldn't start the microphone. Check permissions then retry." },
  listenContextRejected: {
    key: 'listen_context_rejected',
    fallback: 'The server rejected the Listen settings or context. Try with less context or fewer documents. If it still fails, contact support.',
  },
  listenOpenaiUnavailable: { key: 'listen_openai_unavailable', fallback: "OpenAI's realtime service is having issues right now. Please try again in a moment." },
  listenSessionCheckFailed: { key: 'listen_session_check_failed', fallback: "Couldn't verify your session. Try signing out and back in." },
  listenConnectionFailed: { key: 'listen_connection_failed', fallback: "Couldn't connect to the AI service. Check your connection and try again." },
} as const satisfies Record<string, CodeText>;

const SIGN_IN_FAILED: CodeText = { key: 'failed', fallback: 'Could not confirm sign-in. Please try again.' };

const errorsText = (t: Translate, text: CodeText) => t('errors', text.key, text.fallback);

// The message an error carries, whatever shape it came in.
export function textOf(error: unknown): string {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  if (error === null || error === undefined) return '';
  if (typeof error === 'object' && typeof (error as { message?: unknown }).message === 'string') return (error as { message: string }).message;
  return String(error);
}

function codeIn(text: string): string | null {
  if (Object.hasOwn(chatErrorCodes, text)) return text;
  const upper = text.trim().toUpperCase();
  if (Object.hasOwn(chatErrorCodes, upper)) return upper;
  return CODES.find((code) => upper.includes(code)) ?? null;
}

// The message of a service error code found in the text, or null.
export function describeServiceError(t: Translate, text: unknown): string | null {
  const value = textOf(text);
  if (!value) return null;
  const code = codeIn(value);
  return code ? errorsText(t, chatErrorCodes[code]!) : null;
}

const NETWORK = /network|fetch failed|timeout|timed out|econnrefused|enotfound|failed to fetch/i;

export function isNetworkError(text: unknown): boolean {
  return NETWORK.test(textOf(text));
}

// A refused session without the service's code: the HTTP status alone says it.
const HTTP_UNAUTHORIZED = /^Chat API error: 401\b|\b401 Unauthori[sz]ed\b/i;

export function errorTextFor(t: Translate, error: unknown): string {
  const text = textOf(error);
  const service = describeServiceError(t, text);
  if (service !== null) return service;
  if (HTTP_UNAUTHORIZED.test(text)) return errorsText(t, chatErrorCodes.UNAUTHORIZED!);
  return errorsText(t, isNetworkError(text) ? TEXTS.networkUnreachable : TEXTS.textSendFailed);
}

export function describeListenAnswerError(t: Translate, text: unknown): string {
  return errorsText(t, isNetworkError(text) ? TEXTS.networkUnreachable : TEXTS.listenAnswerError);
}

export function describeListenStartError(t: Translate, text: unknown): string {
  const value = textOf(text);
  if (!value) return errorsText(t, TEXTS.listenStartFailed);
  if (value.includes('system_audio_start_failed')) return errorsText(t, TEXTS.listenSystemAudioFailed);
  if (value.includes('mic_capture_start_failed')) return errorsText(t, TEXTS.listenMicCaptureFailed);
  const service = describeServiceError(t, value);
  if (service !== null) return service;
  if (value.includes('VALIDATION_ERROR') || value.includes('PAYLOAD_TOO_LARGE')) return errorsText(t, TEXTS.listenContextRejected);
  if (value.includes('OPENAI_REALTIME_SESSION_ERROR')) return errorsText(t, TEXTS.listenOpenaiUnavailable);
  if (value.startsWith('Token validation failed')) return errorsText(t, TEXTS.listenSessionCheckFailed);
  if (value.startsWith('websocket_connect_failed')) return errorsText(t, TEXTS.listenConnectionFailed);
  if (isNetworkError(value)) return errorsText(t, TEXTS.networkUnreachable);
  return errorsText(t, TEXTS.listenStartFailed);
}

export function describeSignInError(t: Translate, text?: unknown): string {
  const failed = t('auth_flow', SIGN_IN_FAILED.key, SIGN_IN_FAILED.fallback);
  const value = textOf(text);
  if (!value) return failed;
  if (isNetworkError(value)) return errorsText(t, TEXTS.networkUnreachable);
  return `${failed} (${value})`;
}
