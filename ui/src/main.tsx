import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { installNativeTransport } from './bridge/transport';
import { loadLanguage, startLanguage } from './i18n';
import { App } from './App';

installNativeTransport();

function render(): void {
  const root = document.getElementById('root');
  if (!root) return;
  try {
    createRoot(root).render(
      <StrictMode>
        <App />
      </StrictMode>,
    );
  } catch {
    // Nothing can be shown; the entry page stays as it is.
  }
}

// The first render waits for the start language's table, so no screen flashes French first; a
// table that fails to load leaves the page on French.
void loadLanguage(startLanguage()).finally(render);
