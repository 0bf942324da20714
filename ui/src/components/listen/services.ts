// What the Listen window takes from the page shell: texts, toasts, analytics and error texts.
import { useMemo } from 'react';
import { useLocale } from '../../i18n';
import type { ListenSessionServices } from './useListenSession';

export function useListenServices(): ListenSessionServices {
  const { t } = useLocale();
  return useMemo(
    () => ({
      t: (section: string, key: string, fallback: string) => t(section, key, fallback),
      toast: { error: (m: string) => console.error(m), warning: (m: string) => console.warn(m) },
      track: (name: string, properties?: Record<string, unknown>) => console.debug(name, properties),
      describeStartError: () => 'Failed to start Listen.',
    }),
    [t],
  );
}

export function useListenDrag(): (e: React.MouseEvent) => void {
  return () => {};
}
