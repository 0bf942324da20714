import { useAppInit } from './hooks/useAppInit';

// Every window starts with the user's settings and theme; the screens come with the page shell.
export function App() {
  useAppInit();
  return null;
}
