// The product-analytics client of a page. It exists only when the build was given a project key and
// an ingestion host; otherwise the library is never loaded and every call here does nothing. The
// entry of the library that never loads remote scripts is used, so nothing downloaded runs in a page
// that can call every native command, and nothing leaves unredacted: the before-send hook passes
// every event through the logger's redaction.
import type { CaptureResult, PostHogConfig } from 'posthog-js';
import { logger, redact } from './logger';

export const APP_RELEASE = '1.3.4';
export const APP_ENVIRONMENT = 'production';

// The vendor's four-character prefix and 44 base-62 characters.
const PROJECT_KEY = /^phc_[A-Za-z0-9]{44}$/;

export interface AnalyticsSettings {
  key?: string | undefined;
  host?: string | undefined;
}

// What the pages use of the library.
export interface AnalyticsClient {
  capture(event: string, properties: Record<string, unknown>): void;
  captureException(error: unknown, properties: Record<string, unknown>): void;
  reset(): void;
}

// The part of posthog-js the set-up calls.
export interface PosthogLike {
  init(key: string, config: Partial<PostHogConfig>): unknown;
  register(properties: Record<string, unknown>): void;
  capture(event: string, properties?: Record<string, unknown>): unknown;
  captureException(error: unknown, properties?: Record<string, unknown>): unknown;
  reset(): void;
}

let client: AnalyticsClient | null = null;

export function analyticsClient(): AnalyticsClient | null {
  return client;
}

// Tests put a recording client in place (null removes it).
export function setAnalyticsClient(next: AnalyticsClient | null): void {
  client = next;
}

// The library's own members (names starting with "$", its project token, the ids it makes) keep
// their names' meaning; their texts still pass the text rules. The pages' properties are redacted
// by key too.
const LIBRARY_MEMBERS = new Set(['token', 'distinct_id', 'uuid']);

export function redactEventProperties(properties: Record<string, unknown> | undefined): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  for (const [key, value] of Object.entries(properties ?? {})) {
    const own = key.startsWith('$') || LIBRARY_MEMBERS.has(key);
    out[key] = redact(value, { byKey: !own });
  }
  return out;
}

export function beforeSend(event: CaptureResult | null): CaptureResult | null {
  if (!event) return null;
  const out: CaptureResult = { ...event, properties: redactEventProperties(event.properties) };
  if (event.$set) out.$set = redactEventProperties(event.$set);
  if (event.$set_once) out.$set_once = redactEventProperties(event.$set_once);
  return out;
}

export function analyticsOptions(host: string): Partial<PostHogConfig> {
  return {
    api_host: host,
    person_profiles: 'identified_only',
    capture_exceptions: true,
    autocapture: false,
    disable_session_recording: true,
    capture_pageview: false,
    capture_pageleave: false,
    disable_external_dependency_loading: true,
    disable_surveys: true,
    before_send: beforeSend,
  };
}

export function analyticsConfigured(settings: AnalyticsSettings): settings is { key: string; host: string } {
  return Boolean(settings.key && settings.host);
}

// The library, with exception capture bundled in (the remote-loading entry is never used).
export async function loadPosthog(): Promise<PosthogLike> {
  await import('posthog-js/dist/exception-autocapture');
  const module = await import('posthog-js/no-external');
  return module.default as unknown as PosthogLike;
}

// Initialises the library once; a failure is logged and leaves every call a no-op.
export async function setUpAnalytics(settings: AnalyticsSettings, load: () => Promise<PosthogLike>): Promise<void> {
  if (client || !analyticsConfigured(settings)) return;
  if (!PROJECT_KEY.test(settings.key)) {
    logger.warn('Analytics key is malformed; analytics stay off');
    return;
  }
  try {
    const posthog = await load();
    posthog.init(settings.key, analyticsOptions(settings.host));
    posthog.register({ environment: APP_ENVIRONMENT, release: APP_RELEASE });
    client = {
      capture: (event, properties) => void posthog.capture(event, properties),
      captureException: (error, properties) => void posthog.captureException(error, properties),
      reset: () => posthog.reset(),
    };
  } catch (e) {
    logger.warn('Analytics set-up failed', { error: e });
  }
}

// Passes an event on; throws what the library throws (trackEvent logs it).
export function captureEvent(event: string, properties: Record<string, unknown>): void {
  client?.capture(event, properties);
}

export function captureException(error: unknown, properties: Record<string, unknown>): void {
  client?.captureException(error, redactEventProperties(properties));
}

// After sign-out the next events are anonymous again.
export function resetAnalyticsIdentity(): void {
  logger.debug('Analytics identity reset');
  try {
    client?.reset();
  } catch (e) {
    logger.debug('Analytics identity reset failed', { error: e });
  }
}
