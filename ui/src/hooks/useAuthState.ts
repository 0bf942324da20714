import { useEffect, useState } from 'react';
import { authApi } from '../bridge/api/auth';
import { withTimeout } from '../bridge/subscriptions';
import { useSubscriptions } from '../bridge/use_subscriptions';

export interface AuthView {
  isAuthenticated: boolean;
  isLoading: boolean;
  user: null;
  error: string | null;
}

export const AUTH_POLL_MS = 1_000;
export const AUTH_POLL_TIMEOUT_MS = 10_000;
export const AUTH_MAX_POLLS = 30;

// Whether the user is signed in: polled until signed in (at most 30 polls), and followed through the
// sign-in and sign-out events. Each event starts a new generation; results of older ones are dropped.
export function useAuthState(): AuthView {
  const [view, setView] = useState<AuthView>({ isAuthenticated: false, isLoading: true, user: null, error: null });
  const add = useSubscriptions(() => setView((v) => ({ ...v, isLoading: false, error: 'Failed to listen for auth changes' })));

  useEffect(() => {
    let generation = 0;
    let timer: ReturnType<typeof setInterval> | undefined;
    let polls = 0;
    let inFlight = false;

    const stop = () => {
      clearInterval(timer);
      timer = undefined;
    };

    const poll = async (mine: number) => {
      if (inFlight) return;
      inFlight = true;
      polls += 1;
      const last = polls >= AUTH_MAX_POLLS;
      try {
        const state = await withTimeout(authApi.getAuthState(), AUTH_POLL_TIMEOUT_MS);
        if (mine !== generation) return;
        setView({ isAuthenticated: state.isAuthenticated, isLoading: false, user: null, error: null });
        if (state.isAuthenticated || last) stop();
      } catch {
        if (mine !== generation) return;
        setView((v) => ({ ...v, isLoading: false, error: 'Failed to get auth state' }));
        if (last) stop();
      } finally {
        if (mine === generation) inFlight = false;
      }
    };

    const start = () => {
      stop();
      generation += 1;
      polls = 0;
      inFlight = false;
      const mine = generation;
      void poll(mine);
      timer = setInterval(() => void poll(mine), AUTH_POLL_MS);
    };

    const halt = () => {
      generation += 1;
      inFlight = false;
      stop();
    };

    start();
    add(authApi.onCallbackSuccess(() => start()));
    add(
      authApi.onCallbackError((message) => {
        halt();
        setView((v) => ({ ...v, isLoading: false, error: typeof message === 'string' ? message : String(message) }));
      }),
    );
    add(
      authApi.onSignedOut(() => {
        halt();
        setView({ isAuthenticated: false, isLoading: false, user: null, error: null });
      }),
    );
    return halt;
  }, [add]);

  return view;
}
