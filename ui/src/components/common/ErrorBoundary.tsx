// The outer error screen around every page's whole tree: the last line when a render fails outside
// a screen's own boundary.
import { Component, type ErrorInfo, type ReactNode } from 'react';
import { captureException } from '../../lib/analytics';
import { logger } from '../../lib/logger';

interface Props {
  children?: ReactNode;
}

interface State {
  failed: boolean;
}

export class ErrorBoundary extends Component<Props, State> {
  state: State = { failed: false };

  static getDerivedStateFromError(): State {
    return { failed: true };
  }

  componentDidCatch(error: Error, info: ErrorInfo): void {
    logger.error('[ErrorBoundary] Uncaught render error', { componentStack: info.componentStack ?? '' }, error);
    try {
      captureException(error, { componentStack: info.componentStack ?? '' });
    } catch (e) {
      logger.debug('Failed to report to PostHog:', { error: e });
    }
  }

  render(): ReactNode {
    if (!this.state.failed) return this.props.children;
    return (
      <div className="vrix-centered vrix-error-screen" role="alert">
        <div className="vrix-error-card">
          <h1>Something went wrong</h1>
          <p>This window ran into an unexpected error. Reloading usually fixes it.</p>
          <button type="button" className="vrix-error-button" onClick={() => window.location.reload()}>
            Reload
          </button>
        </div>
      </div>
    );
  }
}
