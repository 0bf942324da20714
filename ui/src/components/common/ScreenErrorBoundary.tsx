// The inner error screen around each window's content: the failure goes to the error store as a
// critical error (which the error toast shows), and the window offers a reload. The details shown
// are the redacted form of the error.
import { Component, type ErrorInfo, type ReactNode } from 'react';
import { errorHandler } from '../../lib/error_handler';
import { redactText } from '../../lib/logger';

interface Props {
  children?: ReactNode;
  onError?: (error: Error, info: ErrorInfo) => void;
}

interface State {
  error: Error | null;
}

function reload(): void {
  window.location.reload();
}

export class ScreenErrorBoundary extends Component<Props, State> {
  state: State = { error: null };

  static getDerivedStateFromError(error: unknown): State {
    return { error: error instanceof Error ? error : new Error(String(error)) };
  }

  componentDidCatch(error: Error, info: ErrorInfo): void {
    errorHandler.handleCriticalError(error, { componentStack: info.componentStack ?? '', errorBoundary: true });
    this.props.onError?.(error, info);
  }

  render(): ReactNode {
    const { error } = this.state;
    if (!error) return this.props.children;
    return (
      <div className="vrix-centered" role="alert">
        <div className="vrix-error-card glass-card">
          <div className="vrix-error-skull" aria-hidden="true">
            💀
          </div>
          <h1>Oops! Quelque chose s'est mal passé</h1>
          <p>Une erreur inattendue s'est produite. L'application a été redémarrée automatiquement.</p>
          <div className="vrix-error-buttons">
            <button type="button" className="vrix-error-button" onClick={reload}>
              Recharger l'application
            </button>
            <button type="button" className="vrix-error-button" onClick={reload}>
              Redémarrer complètement
            </button>
          </div>
          <details className="vrix-error-details">
            <summary>Détails techniques</summary>
            <pre>{redactText(error.message)}</pre>
            {error.stack && <pre>{redactText(error.stack)}</pre>}
          </details>
        </div>
      </div>
    );
  }
}
