// What the Listen window takes from the page shell: texts, toasts, analytics and error texts.
import { useMemo } from 'react';
import type { ListenSessionServices } from './useListenSession';

export function useListenServices(): ListenSessionServices {
  return useMemo(
    () => ({
      t: (_section: string, _key: string, fallback: string) => fallback,
      toast: { error: (m: string) => console.error(m), warning: (m: string) => console.warn(m) },
      track: (name: string, properties?: Record<string, unknown>) => console.debug(name, properties),
      describeStartError: () => 'Failed to start Listen.',
    }),
    [],
  );
}

export function useListenDrag(): (e: React.MouseEvent) => void {
  return () => {};
}
