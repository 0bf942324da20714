// The privacy permissions as the onboarding sees them: the native answer for the screen and
// accessibility, the microphone probe for the microphone, asked together under one time limit.
import { useCallback, useEffect, useRef, useState } from 'react';
import { permissionsApi } from '../bridge/api/permissions';
import { withTimeout } from '../bridge/subscriptions';

export const PERMISSIONS_LIMIT_MS = 10_000;

export interface Permissions {
  screen: string;
  accessibility: string;
  microphone: string;
  platform: string;
}

export interface PermissionsView {
  permissions: Permissions;
  canContinue: boolean;
  loading: boolean;
  error: boolean;
  refresh(options?: { forceProbe?: boolean }): Promise<void>;
}

export function canContinueWith(p: Permissions): boolean {
  const mac = p.platform === 'darwin';
  return (!mac || p.screen === 'granted') && p.microphone === 'granted' && (!mac || p.accessibility === 'granted');
}

const UNKNOWN: Permissions = { screen: 'unknown', accessibility: 'unknown', microphone: 'unknown', platform: '' };

export function usePermissionsStatus({ poll = true, intervalMs = 2_000 }: { poll?: boolean; intervalMs?: number } = {}): PermissionsView {
  const [state, setState] = useState({ permissions: UNKNOWN, canContinue: false, loading: true, error: false });
  const generation = useRef(0);
  const running = useRef(false);
  const alive = useRef(true);

  const refresh = useCallback(async ({ forceProbe = false }: { forceProbe?: boolean } = {}) => {
    if (running.current && !forceProbe) return;
    running.current = true;
    const mine = ++generation.current;
    try {
      const [status, microphone] = await withTimeout(
        Promise.all([permissionsApi.getStatus(), permissionsApi.getMicrophoneStatus({ forceProbe })]),
        PERMISSIONS_LIMIT_MS,
      );
      if (!alive.current || mine !== generation.current) return;
      const permissions = { screen: status.screen, accessibility: status.accessibility, microphone, platform: status.platform };
      setState({ permissions, canContinue: canContinueWith(permissions), loading: false, error: false });
    } catch {
      if (!alive.current || mine !== generation.current) return;
      setState((s) => ({
        permissions: { ...UNKNOWN, platform: s.permissions.platform },
        canContinue: false,
        loading: false,
        error: true,
      }));
    } finally {
      if (mine === generation.current) running.current = false;
    }
  }, []);

  useEffect(() => {
    alive.current = true;
    void refresh();
    return () => {
      alive.current = false;
    };
  }, [refresh]);

  useEffect(() => {
    if (!poll) return;
    const timer = setInterval(() => {
      if (!document.hidden) void refresh();
    }, intervalMs);
    return () => clearInterval(timer);
  }, [poll, intervalMs, refresh]);

  return { ...state, refresh };
}
