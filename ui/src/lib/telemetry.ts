// Product events: small flat property records, named area.action. What could identify the user or
// carry what they typed never leaves: such keys are dropped, texts are cut and redacted.
import { captureEvent } from './analytics';
import { logger, redactText } from './logger';

const MAX_NAME = 64;
const MAX_ENTRIES = 16;
const MAX_KEY = 48;
const MAX_TEXT = 120;
const PRIVATE_KEY = /email|token|password|prompt|content|text/i;

export type TelemetryValue = string | number | boolean | null;

// Cuts by characters, never inside a surrogate pair.
function cut(text: string, max: number): string {
  const chars = Array.from(text);
  return chars.length <= max ? text : chars.slice(0, max).join('');
}

export function telemetryProperties(properties: Record<string, unknown> | null | undefined): Record<string, TelemetryValue> {
  const out: Record<string, TelemetryValue> = {};
  if (!properties || typeof properties !== 'object') return out;
  for (const [rawKey, value] of Object.entries(properties).slice(0, MAX_ENTRIES)) {
    const key = cut(rawKey.trim(), MAX_KEY);
    if (!key || PRIVATE_KEY.test(key)) continue;
    if (value === null || typeof value === 'boolean' || typeof value === 'number') out[key] = value;
    else if (typeof value === 'string') out[key] = cut(redactText(value), MAX_TEXT);
  }
  return out;
}

export function trackEvent(name: string, properties?: Record<string, unknown>): void {
  const event = cut(String(name ?? '').trim(), MAX_NAME);
  if (!event) return;
  const props = telemetryProperties(properties);
  logger.debug('📊 PRODUCT_TELEMETRY', { event, properties: props, at: new Date().toISOString() });
  try {
    captureEvent(event, props);
  } catch (e) {
    logger.debug('Telemetry event dropped', { event, error: e });
  }
}
