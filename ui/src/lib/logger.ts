// The one page logger: five levels, the last 1,000 entries in memory, and every message, context and
// error redacted before it is kept or printed. Page windows are often on a shared screen and their
// logs end up in bug reports, so a session token or a provider key must never survive into either.

export enum LogLevel {
  ERROR = 0,
  WARN = 1,
  INFO = 2,
  DEBUG = 3,
  TRACE = 4,
}

export interface LoggedError {
  name: string;
  message: string;
  stack?: string;
}

export interface LogEntry {
  timestamp: string;
  level: LogLevel;
  message: string;
  context: Record<string, unknown>;
  error?: LoggedError;
}

export const MAX_LOG_ENTRIES = 1000;
// Objects nested in more than six levels are cut.
const MAX_DEPTH = 6;

const TEXT_RULES: readonly [RegExp, string][] = [
  // "Bearer " and the token characters of RFC 6750.
  [/Bearer\s+[A-Za-z0-9\-._~+/]+=*/g, 'Bearer [REDACTED]'],
  // A JSON Web Token: its header is base64url JSON, so its first characters encode `{"`.
  [/\bey[I-L][A-Za-z0-9_-]*\.[A-Za-z0-9_-]+\.[A-Za-z0-9_-]*/g, '[REDACTED_JWT]'],
  // The AI provider's secret keys.
  [/\bsk-[\w-]{12,}/g, '[REDACTED_API_KEY]'],
  // Query and form parameters carrying tokens.
  [/\b(token|access_token|refresh_token)=[^&\s"'#]*/gi, '$1=[REDACTED]'],
];

const SENSITIVE_KEY = /token|password|secret|authorization|cookie|session|apikey|api_key|refresh|access/i;

export function redactText(text: string): string {
  let out = text;
  for (const [pattern, replacement] of TEXT_RULES) out = out.replace(pattern, replacement);
  return out;
}

export function isSensitiveKey(key: string): boolean {
  return SENSITIVE_KEY.test(key);
}

export function redactError(error: Error): LoggedError {
  const out: LoggedError = { name: redactText(String(error.name)), message: redactText(String(error.message)) };
  if (error.stack) out.stack = redactText(String(error.stack));
  return out;
}

function isPlainObject(value: unknown): value is Record<string, unknown> {
  if (value === null || typeof value !== 'object') return false;
  const proto = Object.getPrototypeOf(value);
  return proto === Object.prototype || proto === null;
}

export interface RedactOptions {
  // Whether sensitive keys lose their value (true for log contexts; off for the analytics library's
  // own members, whose names it fixes).
  byKey?: boolean;
}

// A copy of `value` safe to keep or show: texts pass the text rules, sensitive keys lose their value,
// errors become {name, message, stack}, bigints become text, deep or circular nesting is cut.
export function redact(value: unknown, options: RedactOptions = {}): unknown {
  const byKey = options.byKey ?? true;
  const seen = new WeakSet<object>();
  const walk = (v: unknown, depth: number): unknown => {
    if (typeof v === 'string') return redactText(v);
    if (typeof v === 'bigint') return v.toString();
    if (typeof v === 'function' || typeof v === 'symbol') return String(v);
    if (v === null || typeof v !== 'object') return v;
    if (depth >= MAX_DEPTH) return '[max-depth]';
    if (seen.has(v)) return '[circular]';
    seen.add(v);
    try {
      if (v instanceof Error) return redactError(v);
      if (v instanceof Date) return Number.isNaN(v.getTime()) ? 'Invalid Date' : v.toISOString();
      if (Array.isArray(v)) return v.map((item) => walk(item, depth + 1));
      const out: Record<string, unknown> = {};
      for (const [key, item] of Object.entries(v)) out[key] = byKey && isSensitiveKey(key) ? '[REDACTED]' : walk(item, depth + 1);
      return out;
    } finally {
      seen.delete(v);
    }
  };
  return walk(value, 0);
}

// A log context is always an object: anything else is wrapped as {data: value}.
export function redactContext(context: unknown): Record<string, unknown> {
  if (context === undefined) return {};
  const wrapped = isPlainObject(context) ? context : { data: context };
  return redact(wrapped) as Record<string, unknown>;
}

function messageText(message: unknown): string {
  if (typeof message === 'string') return message;
  if (message instanceof Error) return message.message;
  try {
    return typeof message === 'object' && message !== null ? JSON.stringify(message) : String(message);
  } catch {
    return String(message);
  }
}

type Sink = (line: string, ...rest: unknown[]) => void;

// Where each level prints; tests read the entries instead.
const sinks: Record<LogLevel, Sink> = {
  [LogLevel.ERROR]: (...a) => console.error(...a),
  [LogLevel.WARN]: (...a) => console.warn(...a),
  [LogLevel.INFO]: (...a) => console.info(...a),
  [LogLevel.DEBUG]: (...a) => console.debug(...a),
  [LogLevel.TRACE]: (...a) => console.debug(...a),
};

export class Logger {
  private entries: LogEntry[] = [];
  private level: LogLevel = LogLevel.TRACE;

  private log(level: LogLevel, message: unknown, context?: unknown, error?: unknown): void {
    const entry: LogEntry = {
      timestamp: new Date().toISOString(),
      level,
      message: redactText(messageText(message)),
      context: redactContext(context),
    };
    if (error !== undefined) entry.error = error instanceof Error ? redactError(error) : { name: 'Error', message: redactText(messageText(error)) };
    this.entries.push(entry);
    if (this.entries.length > MAX_LOG_ENTRIES) this.entries.splice(0, this.entries.length - MAX_LOG_ENTRIES);
    if (level > this.level) return;
    const line = `[${entry.timestamp}] ${LogLevel[level]}: ${entry.message}`;
    const rest: unknown[] = [];
    if (Object.keys(entry.context).length > 0) rest.push(entry.context);
    if (entry.error) rest.push(entry.error);
    try {
      sinks[level](line, ...rest);
    } catch {
      // A console that fails must not take the page down.
    }
  }

  error(message: unknown, context?: unknown, error?: unknown): void {
    this.log(LogLevel.ERROR, message, context, error);
  }
  warn(message: unknown, context?: unknown): void {
    this.log(LogLevel.WARN, message, context);
  }
  info(message: unknown, context?: unknown): void {
    this.log(LogLevel.INFO, message, context);
  }
  debug(message: unknown, context?: unknown): void {
    this.log(LogLevel.DEBUG, message, context);
  }
  trace(message: unknown, context?: unknown): void {
    this.log(LogLevel.TRACE, message, context);
  }

  getRecentLogs(count = 100): LogEntry[] {
    return count <= 0 ? [] : this.entries.slice(-count);
  }
  exportLogs(): string {
    return JSON.stringify(this.entries, null, 2);
  }
  clearLogs(): void {
    this.entries = [];
  }
  // Entries are kept at every level; this only chooses what is printed.
  setLogLevel(level: LogLevel): void {
    this.level = level;
  }
}

export const logger = new Logger();

// The rejection handler for a call whose failure the user need not act on: the failure is logged
// under `what` rather than dropped, so it neither goes unhandled nor goes unseen in a bug report.
export function logFailure(what: string, level: 'error' | 'warn' = 'error'): (error: unknown) => void {
  return (error) => logger[level](what, { error });
}
