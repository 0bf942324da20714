// True once a request has run 3,500 ms without any reply text; false again with the first text or
// the request's end.
import { useEffect, useState } from 'react';

export const SLOW_FIRST_TOKEN_MS = 3_500;

export function useSlowFirstToken(requesting: boolean, hasText: boolean): boolean {
  const [slow, setSlow] = useState(false);
  const waiting = requesting && !hasText;
  useEffect(() => {
    setSlow(false);
    if (!waiting) return undefined;
    const timer = setTimeout(() => setSlow(true), SLOW_FIRST_TOKEN_MS);
    return () => clearTimeout(timer);
  }, [waiting]);
  return slow && waiting;
}
