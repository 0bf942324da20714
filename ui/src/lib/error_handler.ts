// The page's error store: failures are classified, kept (the newest 50, none older than an hour),
// printed, handed to listeners (the error toast) and, when asked, reported to the analytics service.
// What is shown or sent is the redacted form: these windows are often on a shared screen.
import { captureException } from './analytics';
import { logger, redact, redactText } from './logger';

export type ErrorType = 'network' | 'permission' | 'audio' | 'api' | 'storage' | 'validation' | 'unknown';
export type ErrorSeverity = 'low' | 'medium' | 'high' | 'critical';

export interface AppError {
  id: string;
  type: ErrorType;
  severity: ErrorSeverity;
  message: string;
  originalError?: unknown;
  context: Record<string, unknown>;
  timestamp: Date;
  stack?: string;
}

export interface HandleOptions {
  showToUser?: boolean;
  logToConsole?: boolean;
  reportToPostHog?: boolean;
  retryable?: boolean;
  extra?: Record<string, unknown>;
}

export type ErrorListener = (error: AppError) => void;

export const MAX_ERRORS = 50;
export const PURGE_PERIOD_MS = 300_000;
export const ERROR_MAX_AGE_MS = 3_600_000;

const SYMBOLS: Record<ErrorSeverity, string> = { low: 'ℹ️', medium: '⚠️', high: '🔴', critical: '💥' };

const USER_MESSAGES: Partial<Record<ErrorType, string>> = {
  network: 'Problème de connexion internet. Vérifiez votre connexion et réessayez.',
  permission: "Permission manquante. Veuillez autoriser l'application dans les réglages système.",
  audio: 'Problème avec l\'audio. Vérifiez que votre microphone fonctionne.',
  api: "Erreur de communication avec l'IA. Vérifiez votre clé API.",
  storage: "Problème de sauvegarde. Vérifiez l'espace disque disponible.",
  validation: 'Données invalides. Vérifiez votre saisie.',
};

export function classifyType(message: string): ErrorType {
  const m = message.toLowerCase();
  if (m.includes('network') || m.includes('fetch')) return 'network';
  if (m.includes('permission') || m.includes('denied')) return 'permission';
  if (m.includes('audio') || m.includes('microphone')) return 'audio';
  if (m.includes('api') || m.includes('openai')) return 'api';
  if (m.includes('storage') || m.includes('file')) return 'storage';
  return 'unknown';
}

export function classifySeverity(message: string): ErrorSeverity {
  const m = message.toLowerCase();
  if (m.includes('critical') || m.includes('fatal')) return 'critical';
  if (m.includes('permission') || m.includes('network')) return 'high';
  if (m.includes('validation') || m.includes('invalid')) return 'low';
  return 'medium';
}

export function userMessageFor(error: AppError): string {
  return USER_MESSAGES[error.type] ?? (error.message || "Une erreur inattendue s'est produite.");
}

function randomBase36(length: number): string {
  let out = '';
  while (out.length < length) out += Math.random().toString(36).slice(2);
  return out.slice(0, length);
}

function errorId(): string {
  return `error_${Date.now()}_${randomBase36(9)}`;
}

function isAppError(value: unknown): value is AppError {
  if (!value || typeof value !== 'object' || value instanceof Error) return false;
  const v = value as Partial<AppError>;
  return typeof v.id === 'string' && typeof v.type === 'string' && typeof v.severity === 'string' && typeof v.message === 'string' && v.timestamp instanceof Date;
}

function textOf(value: unknown): string {
  if (typeof value === 'string') return value;
  if (value instanceof Error) return value.message;
  try {
    return JSON.stringify(value) ?? String(value);
  } catch {
    return String(value);
  }
}

function build(type: ErrorType, severity: ErrorSeverity, message: string, original: unknown, context: Record<string, unknown> = {}): AppError {
  const error: AppError = { id: errorId(), type, severity, message, originalError: original, context: { ...context }, timestamp: new Date() };
  if (original instanceof Error && original.stack) error.stack = original.stack;
  return error;
}

export class ErrorHandler {
  private errors: AppError[] = [];
  private listeners = new Set<ErrorListener>();
  private purge: ReturnType<typeof setInterval> | undefined;

  constructor() {
    this.purge = setInterval(() => this.clearErrorsOlderThan(ERROR_MAX_AGE_MS / 60_000), PURGE_PERIOD_MS);
  }

  handle(error: unknown, options: HandleOptions = {}): AppError {
    const { showToUser = true, logToConsole = true, reportToPostHog = false, extra } = options;
    let record: AppError;
    if (isAppError(error)) {
      record = extra ? { ...error, context: { ...error.context, ...extra } } : error;
    } else if (error instanceof Error) {
      record = build(classifyType(error.message), classifySeverity(error.message), error.message, error, extra);
    } else {
      record = build('unknown', 'medium', textOf(error), error, extra);
    }

    this.errors = [record, ...this.errors].slice(0, MAX_ERRORS);
    if (logToConsole) this.print(record);
    for (const listener of [...this.listeners]) {
      try {
        listener(record);
      } catch (e) {
        logger.error('Error listener failed', { errorId: record.id }, e);
      }
    }
    if (showToUser) logger.debug('User message', { errorId: record.id, message: userMessageFor(record) });
    if (reportToPostHog) this.report(record);
    return record;
  }

  private print(record: AppError): void {
    const header = `${SYMBOLS[record.severity]} [${record.type.toUpperCase()}] ${redactText(record.message)}`;
    try {
      console.groupCollapsed(header);
    } catch {
      // A console without groups prints the lines alone.
    }
    logger.debug(header, {
      id: record.id,
      severity: record.severity,
      time: record.timestamp.toISOString(),
      context: record.context,
      originalError: record.originalError,
      stack: record.stack,
    });
    try {
      console.groupEnd();
    } catch {
      // As above.
    }
  }

  private report(record: AppError): void {
    try {
      const error = record.originalError instanceof Error ? record.originalError : new Error(record.message);
      captureException(error, { errorId: record.id, errorType: record.type, severity: record.severity, context: record.context });
    } catch (e) {
      logger.warn('Failed to report to PostHog:', { error: e });
    }
  }

  handleNetworkError(error: unknown, context?: Record<string, unknown>): AppError {
    return this.handle(build('network', 'high', `Erreur réseau: ${textOf(error)}`, error, context), { retryable: true });
  }
  handlePermissionError(message: unknown, context?: Record<string, unknown>): AppError {
    return this.handle(build('permission', 'high', textOf(message), message, context));
  }
  handleAudioError(error: unknown, context?: Record<string, unknown>): AppError {
    return this.handle(build('audio', 'medium', `Erreur audio: ${textOf(error)}`, error, context));
  }
  handleAPIError(error: unknown, context?: Record<string, unknown>): AppError {
    return this.handle(build('api', 'high', `Erreur API: ${textOf(error)}`, error, context), { retryable: true });
  }
  handleStorageError(error: unknown, context?: Record<string, unknown>): AppError {
    return this.handle(build('storage', 'medium', `Erreur de stockage: ${textOf(error)}`, error, context));
  }
  handleValidationError(message: unknown, context?: Record<string, unknown>): AppError {
    return this.handle(build('validation', 'low', textOf(message), message, context));
  }
  // Keeps the type the message gives; always critical, printed, shown and reported.
  handleCriticalError(error: unknown, context?: Record<string, unknown>): AppError {
    const text = textOf(error);
    const record = this.handle(build(classifyType(text), 'critical', `Erreur critique: ${text}`, error, context), {
      showToUser: true,
      logToConsole: true,
      reportToPostHog: true,
    });
    logger.error('Critical error reported:', { errorId: record.id, message: record.message, context: record.context });
    return record;
  }

  onError(listener: ErrorListener): () => void {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  }
  getErrors(): AppError[] {
    return [...this.errors];
  }
  getErrorsByType(type: ErrorType): AppError[] {
    return this.errors.filter((e) => e.type === type);
  }
  getErrorsBySeverity(severity: ErrorSeverity): AppError[] {
    return this.errors.filter((e) => e.severity === severity);
  }
  clearErrors(): void {
    this.errors = [];
  }
  clearErrorsOlderThan(minutes: number): void {
    const limit = Date.now() - minutes * 60_000;
    this.errors = this.errors.filter((e) => e.timestamp.getTime() >= limit);
  }
  destroy(): void {
    clearInterval(this.purge);
    this.purge = undefined;
    this.listeners.clear();
    this.errors = [];
  }
}

export const errorHandler = new ErrorHandler();

// The redacted form of a record's context, for the screens.
export function shownContext(error: AppError): unknown {
  return redact(error.context);
}
