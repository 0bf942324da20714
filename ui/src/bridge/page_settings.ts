// What native code tells every page before the page's own scripts run: a frozen
// `__vrix_settings__` on the global object. Spoken practice connects to the realtime service
// itself, and learns that service's origin only from here (in development it is the local
// stand-in's), never from a constant of the page's own.

interface SettingsScope {
  __vrix_settings__?: { realtimeOrigin?: unknown };
}

// "wss://host[:port]", nothing after it.
const WSS_ORIGIN = /^wss:\/\/[^/?#\s]+$/;

export class MissingRealtimeOrigin extends Error {
  constructor() {
    super('the program did not tell this page where the realtime service is');
    this.name = 'MissingRealtimeOrigin';
  }
}

export function realtimeOrigin(scope: SettingsScope = globalThis as SettingsScope): string {
  const origin = scope.__vrix_settings__?.realtimeOrigin;
  if (typeof origin !== 'string' || !WSS_ORIGIN.test(origin)) throw new MissingRealtimeOrigin();
  return origin;
}

// The address of a realtime connection for `model`.
export function realtimeSocketUrl(model: string, scope?: SettingsScope): string {
  return `${realtimeOrigin(scope)}/v1/realtime?model=${encodeURIComponent(model)}`;
}

// A page cannot set an Authorization header on a WebSocket, so the client secret travels as a
// sub-protocol beside "realtime", under the prefix the service takes for browser connections.
export const REALTIME_SECRET_PROTOCOL_PREFIX = 'openai-insecure-api-key.';

// A sub-protocol is an HTTP token.
const TOKEN = /^[!#$%&'*+\-.^_`|~0-9A-Za-z]+$/;

// Said without the secret: the browser's own error for a bad sub-protocol quotes it, and a failed
// connection's error ends up in the log.
export class InvalidClientSecret extends Error {
  constructor() {
    super('the client secret cannot be offered as a WebSocket sub-protocol');
    this.name = 'InvalidClientSecret';
  }
}

// The sub-protocols of a realtime connection opened with `clientSecret`, in the order offered.
export function realtimeSocketProtocols(clientSecret: string): [string, string] {
  if (!TOKEN.test(clientSecret)) throw new InvalidClientSecret();
  return ['realtime', REALTIME_SECRET_PROTOCOL_PREFIX + clientSecret];
}
