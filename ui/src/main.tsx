import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { installNativeTransport } from './bridge/transport';
import { App } from './App';

installNativeTransport();

const root = document.getElementById('root');
if (root) {
  createRoot(root).render(
    <StrictMode>
      <App />
    </StrictMode>,
  );
}
