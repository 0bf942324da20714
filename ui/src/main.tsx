import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { installNativeTransport } from './bridge/transport';
import { loadLanguage, startLanguage } from './i18n';
import { App } from './App';
import { ErrorBoundary } from './components/common/ErrorBoundary';
import { ToastProvider } from './components/layout/overlays/ToastProvider';
import { loadPosthog, setUpAnalytics } from './lib/analytics';
import { logger } from './lib/logger';

installNativeTransport();

function render(): void {
  const root = document.getElementById('root');
  if (!root) return;
  try {
    createRoot(root, {
      // The framework would print render failures as they are; they go through the logger instead
      // (the error screens have logged what they caught).
      onCaughtError: (error, info) => logger.debug('Render error caught by an error screen', { componentStack: info.componentStack ?? '', error }),
      onUncaughtError: (error, info) => logger.error('Uncaught render error', { componentStack: info.componentStack ?? '' }, error),
      onRecoverableError: (error) => logger.warn('Recovered from a render error', { error }),
    }).render(
      <StrictMode>
        <ErrorBoundary>
          <ToastProvider>
            <App />
          </ToastProvider>
        </ErrorBoundary>
      </StrictMode>,
    );
  } catch {
    // Nothing can be shown; the entry page stays as it is.
  }
}

async function start(): Promise<void> {
  // Analytics only when the build was given its key and host: otherwise the library is not even
  // part of the build. Its set-up never throws.
  if (import.meta.env.VITE_VRIX_ANALYTICS_KEY && import.meta.env.VITE_VRIX_ANALYTICS_HOST) {
    await setUpAnalytics({ key: import.meta.env.VITE_VRIX_ANALYTICS_KEY, host: import.meta.env.VITE_VRIX_ANALYTICS_HOST }, loadPosthog);
  }
  // The first render waits for the start language's table, so no screen flashes French first; a
  // table that fails to load leaves the page on French.
  await loadLanguage(startLanguage()).catch(() => false);
  render();
}

void start();
