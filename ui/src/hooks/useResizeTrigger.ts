// Runs a window re-fit 300 ms after mount and whenever one of `deps` changes: at once, or while
// `throttled` at most once per 150 ms with a trailing run so that the last change is applied.
import { useEffect, useRef } from 'react';

export const FIRST_FIT_DELAY_MS = 300;
export const STREAM_THROTTLE_MS = 150;

export function useResizeTrigger(fit: () => void, deps: readonly unknown[], { enabled = true, throttled = false } = {}): void {
  const fitRef = useRef(fit);
  fitRef.current = fit;
  const enabledRef = useRef(enabled);
  enabledRef.current = enabled;
  const last = useRef(0);
  const trailing = useRef<ReturnType<typeof setTimeout> | null>(null);
  const first = useRef(true);

  useEffect(() => {
    const timer = setTimeout(() => enabledRef.current && fitRef.current(), FIRST_FIT_DELAY_MS);
    return () => {
      clearTimeout(timer);
      if (trailing.current) clearTimeout(trailing.current);
    };
  }, []);

  useEffect(() => {
    if (first.current) {
      first.current = false;
      return;
    }
    if (!enabledRef.current) return;
    const run = () => {
      trailing.current = null;
      last.current = Date.now();
      if (enabledRef.current) fitRef.current();
    };
    if (!throttled) return run();
    const wait = STREAM_THROTTLE_MS - (Date.now() - last.current);
    if (wait <= 0) return run();
    if (!trailing.current) trailing.current = setTimeout(run, wait);
    // The caller's `deps` are what re-fits; `throttled` only shapes how a re-fit runs.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, deps);
}
