// Fits the window's height to its content: grows while an answer overflows its scroll area, within
// a ceiling taken from the screen, until the user sizes the window by hand.
import { useCallback, useRef } from 'react';
import { setWindowHeight } from '../../hooks/windowSize';
import { useResizeTrigger } from '../../hooks/useResizeTrigger';
import { fittedHeight } from './sizing';

export const ANSWER_SCROLL_SELECTOR = '[data-answer-scroll]';

export function useListenAutoResize({ manuallyResized, streaming, deps }: { manuallyResized: boolean; streaming: boolean; deps: readonly unknown[] }) {
  const manual = useRef(manuallyResized);
  manual.current = manuallyResized;
  const fit = useCallback(() => {
    if (manual.current) return;
    const areas = [...document.querySelectorAll<HTMLElement>(ANSWER_SCROLL_SELECTOR)];
    const overflow = Math.max(0, ...areas.map((a) => a.scrollHeight - a.clientHeight));
    const current = window.innerHeight;
    const available = window.screen?.availHeight;
    const target = fittedHeight(current, overflow, current, available);
    if (target !== null) setWindowHeight(target).catch((e) => console.error('Failed to resize window:', e));
  }, []);
  useResizeTrigger(fit, deps, { enabled: !manuallyResized, throttled: streaming });
  const timers = useRef(new Set<ReturnType<typeof setTimeout>>());
  // The event-driven re-fits wait for the content to render; they are not throttled.
  const refitAfter = useCallback(
    (ms: number) => {
      const timer = setTimeout(() => {
        timers.current.delete(timer);
        fit();
      }, ms);
      timers.current.add(timer);
    },
    [fit],
  );
  return { fit, refitAfter };
}
