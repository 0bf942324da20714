// Which overlay windows native code last reported shown; the bar lights its buttons from these.
import { useEffect, useState } from 'react';
import { windowApi } from '../bridge/api/window';
import { useSubscriptions } from '../bridge/use_subscriptions';

export const VISIBILITY_WINDOWS = ['context', 'input', 'listen', 'panel', 'notes', 'vision'] as const;
export type VisibilityWindow = (typeof VISIBILITY_WINDOWS)[number];
export type WindowVisibilityState = Record<VisibilityWindow, boolean>;

export function initialVisibility(): WindowVisibilityState {
  return { context: false, input: false, listen: false, panel: false, notes: false, vision: false };
}

// A "window-visibility-changed" payload applied to the state; a malformed one or another window's
// changes nothing (the same object comes back).
export function applyVisibility(state: WindowVisibilityState, payload: unknown): WindowVisibilityState {
  const p = payload as { window?: unknown; visible?: unknown } | null;
  if (!p || typeof p !== 'object' || typeof p.window !== 'string' || typeof p.visible !== 'boolean') return state;
  if (!(VISIBILITY_WINDOWS as readonly string[]).includes(p.window)) return state;
  const window = p.window as VisibilityWindow;
  return state[window] === p.visible ? state : { ...state, [window]: p.visible };
}

export function useWindowVisibility(): WindowVisibilityState {
  const [state, setState] = useState<WindowVisibilityState>(initialVisibility);
  const add = useSubscriptions();
  useEffect(() => {
    add(windowApi.onWindowVisibilityChanged((payload) => setState((s) => applyVisibility(s, payload))));
  }, [add]);
  return state;
}
