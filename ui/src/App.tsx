import { useAppInit } from './hooks/useAppInit';
import { useLocale } from './i18n';

// Every window starts with the user's settings and theme; the screens come with the page shell.
export function App() {
  useAppInit();
  // The window's language and writing direction follow the settings from the first render on.
  useLocale();
  return null;
}
