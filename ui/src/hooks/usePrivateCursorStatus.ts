// The private cursor's status as the bar shows it: the event is subscribed first, then the status is
// read, and of the two (which may arrive in either order) the one with the higher revision wins.
import { useCallback, useEffect, useRef, useState } from 'react';
import { cursorPrivateApi } from '../bridge/api/desktop';
import type { CursorPrivateStatus } from '../bridge/commands';
import { useSubscriptions } from '../bridge/use_subscriptions';
import { logger } from '../lib/logger';

export const INITIAL_CURSOR_STATUS: CursorPrivateStatus = { supported: false, enabled: false, error: null, revision: -1 };

// The status to show next: `incoming` when it is a well-formed status whose revision is at least the
// shown one, else `shown` unchanged.
export function nextCursorStatus(shown: CursorPrivateStatus, incoming: unknown): CursorPrivateStatus {
  const s = incoming as Partial<CursorPrivateStatus> | null;
  if (!s || typeof s !== 'object') return shown;
  if (typeof s.supported !== 'boolean' || typeof s.enabled !== 'boolean' || typeof s.revision !== 'number' || !Number.isFinite(s.revision))
    return shown;
  if (s.error !== null && s.error !== undefined && typeof s.error !== 'string') return shown;
  if (s.revision < shown.revision) return shown;
  return { supported: s.supported, enabled: s.enabled, error: s.error ?? null, revision: s.revision };
}

// The button is shown only when the feature is supported or currently on.
export function cursorButtonShown(status: CursorPrivateStatus): boolean {
  return status.supported || status.enabled;
}

export interface PrivateCursor {
  status: CursorPrivateStatus;
  toggling: boolean;
  // Resolves false when the toggle failed (the caller tells the user).
  toggle(): Promise<boolean>;
}

export function usePrivateCursorStatus(): PrivateCursor {
  const [status, setStatus] = useState<CursorPrivateStatus>(INITIAL_CURSOR_STATUS);
  const [toggling, setToggling] = useState(false);
  const busy = useRef(false);
  const add = useSubscriptions();
  const take = useCallback((incoming: unknown) => setStatus((shown) => nextCursorStatus(shown, incoming)), []);

  useEffect(() => {
    let gone = false;
    const subscribed = cursorPrivateApi.onChanged(take);
    add(subscribed);
    subscribed
      .catch(() => undefined)
      .then(() => (gone ? undefined : cursorPrivateApi.status()))
      .then((s) => {
        if (!gone && s) take(s);
      })
      .catch((error: unknown) => logger.error('❌ Failed to read private cursor status:', { error }));
    return () => {
      gone = true;
    };
  }, [add, take]);

  const toggle = useCallback(async () => {
    if (busy.current) return true;
    busy.current = true;
    setToggling(true);
    try {
      take(await cursorPrivateApi.toggle());
      return true;
    } catch (error) {
      logger.error('❌ Failed to toggle private cursor:', { error });
      return false;
    } finally {
      busy.current = false;
      setToggling(false);
    }
  }, [take]);

  return { status, toggling, toggle };
}
