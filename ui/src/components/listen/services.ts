// What the Listen window takes from the page shell: texts, toasts, product events and error texts.
import { useMemo } from 'react';
import { useToast } from '../../hooks/useToast';
import { useLocale } from '../../i18n';
import { describeListenAnswerError, describeListenStartError } from '../../lib/error_texts';
import { trackEvent } from '../../lib/telemetry';
import type { ListenSessionServices } from './useListenSession';

export function useListenServices(): ListenSessionServices {
  const { t } = useLocale();
  const toast = useToast();
  return useMemo(() => {
    const translate = (section: string, key: string, fallback?: string) => t(section, key, fallback);
    return {
      t: (section: string, key: string, fallback: string) => translate(section, key, fallback),
      toast,
      track: trackEvent,
      describeStartError: (text: string) => describeListenStartError(translate, text),
      describeAnswerError: (text: string) => describeListenAnswerError(translate, text),
    };
  }, [t, toast]);
}

