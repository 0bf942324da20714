// Follows the newest error of the error store: a critical one stays with a reload button, any other
// hides after five seconds. The context is shown redacted.
import { useEffect, useRef, useState } from 'react';
import { errorHandler, shownContext, type AppError } from '../../lib/error_handler';
import { redactText } from '../../lib/logger';

export const ERROR_TOAST_MS = 5000;
export const ERROR_TOAST_EXIT_MS = 300;

function title(error: AppError): string {
  return `${error.type.charAt(0).toUpperCase()}${error.type.slice(1)} Error`;
}

function contextJson(error: AppError): string {
  try {
    return JSON.stringify(shownContext(error), null, 2);
  } catch {
    return '{}';
  }
}

export function ErrorToast() {
  const [error, setError] = useState<AppError | null>(null);
  const [leaving, setLeaving] = useState(false);
  const timers = useRef<ReturnType<typeof setTimeout>[]>([]);

  useEffect(() => {
    const clear = () => {
      timers.current.forEach(clearTimeout);
      timers.current = [];
    };
    const off = errorHandler.onError((next) => {
      clear();
      setError(next);
      setLeaving(false);
      if (next.severity === 'critical') return;
      timers.current.push(
        setTimeout(() => {
          setLeaving(true);
          timers.current.push(setTimeout(() => setError(null), ERROR_TOAST_EXIT_MS));
        }, ERROR_TOAST_MS),
      );
    });
    return () => {
      off();
      clear();
    };
  }, []);

  if (!error) return null;
  const hasContext = Object.keys(error.context).length > 0;
  return (
    <div className="vrix-error-toast" role="alert" data-severity={error.severity} data-state={leaving ? 'leaving' : 'shown'}>
      <h2>{title(error)}</h2>
      <div className="vrix-error-toast-message">{redactText(error.message)}</div>
      {hasContext && (
        <details className="vrix-error-details">
          <summary>Détails techniques</summary>
          <pre>{contextJson(error)}</pre>
        </details>
      )}
      <time dateTime={error.timestamp.toISOString()}>{error.timestamp.toLocaleTimeString()}</time>
      {error.severity === 'critical' && (
        <button type="button" className="vrix-error-button" onClick={() => window.location.reload()}>
          Recharger
        </button>
      )}
    </div>
  );
}
