import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { installNativeTransport } from './bridge/transport';
import { App } from './App';
import { ErrorBoundary } from './components/common/ErrorBoundary';
import { ToastProvider } from './components/layout/overlays/ToastProvider';
import { loadPosthog, setUpAnalytics } from './lib/analytics';

installNativeTransport();

function render(): void {
  const root = document.getElementById('root');
  if (!root) return;
  try {
    createRoot(root).render(
      <StrictMode>
        <ErrorBoundary>
          <ToastProvider>
            <App />
          </ToastProvider>
        </ErrorBoundary>
      </StrictMode>,
    );
  } catch {
    // Nothing more can be shown; the window stays transparent.
  }
}

async function start(): Promise<void> {
  // Analytics only when the build was given its key and host: otherwise the library is not even
  // part of the build.
  if (import.meta.env.VITE_VRIX_ANALYTICS_KEY && import.meta.env.VITE_VRIX_ANALYTICS_HOST) {
    await setUpAnalytics({ key: import.meta.env.VITE_VRIX_ANALYTICS_KEY, host: import.meta.env.VITE_VRIX_ANALYTICS_HOST }, loadPosthog);
  }
  render();
}

void start();
