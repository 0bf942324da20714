import { useEffect } from 'react';
import { themeStore } from '../stores/theme';

// In system mode, a change of the system's colour scheme re-applies the system theme.
export function useSystemTheme(): void {
  useEffect(() => {
    const query = globalThis.matchMedia?.('(prefers-color-scheme: dark)');
    if (!query) return;
    const changed = () => {
      if (themeStore.getState().currentMode === 'system') themeStore.getState().applySystemTheme();
    };
    query.addEventListener('change', changed);
    return () => query.removeEventListener('change', changed);
  }, []);
}
