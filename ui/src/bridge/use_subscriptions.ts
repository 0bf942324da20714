// A component's subscriptions: everything added is released when the component unmounts, including
// registrations that complete only afterwards. Under StrictMode's trial mount each mount gets a set
// of its own, so the first set's release cannot touch the second's.
import { useEffect, useRef } from 'react';
import { createSubscriptions, type Subscriptions } from './subscriptions';
import type { UnlistenFn } from './transport';
import { logger } from '../lib/logger';

function logFailure(e: unknown): void {
  logger.error('❌ subscription failed', { error: e });
}

// Returns a stable `add`; call it from effects (or handlers) after mount.
export function useSubscriptions(onError: (e: unknown) => void = logFailure): (subscription: Promise<UnlistenFn>) => void {
  const current = useRef<Subscriptions | null>(null);
  const errors = useRef(onError);
  errors.current = onError;
  const add = useRef((subscription: Promise<UnlistenFn>) => {
    if (!current.current) current.current = createSubscriptions((e) => errors.current(e));
    current.current.add(subscription);
  });
  useEffect(() => {
    return () => {
      current.current?.dispose();
      current.current = null;
    };
  }, []);
  return add.current;
}
