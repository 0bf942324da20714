import { useEffect } from 'react';
import { onPayload, onSignal } from '../bridge/api/subscribe';
import { useSubscriptions } from '../bridge/use_subscriptions';
import { themeStore } from '../stores/theme';

// The opacity shortcuts of native code: a toggle between see-through and nearly solid, and steps of 10.
export function toggleBackgroundOpacity(): void {
  const o = themeStore.getState().backgroundOpacity;
  themeStore.getState().setBackgroundOpacity(o > 35 ? 20 : 90);
}

export function adjustBackgroundOpacity(step: unknown): void {
  if (typeof step !== 'number' || !Number.isFinite(step) || step === 0) return;
  const o = themeStore.getState().backgroundOpacity;
  themeStore.getState().setBackgroundOpacity(o + Math.sign(step) * 10);
}

export function useOpacityShortcuts(): void {
  const add = useSubscriptions();
  useEffect(() => {
    add(onSignal('toggle-background-opacity', toggleBackgroundOpacity));
    add(onPayload('adjust-background-opacity', adjustBackgroundOpacity));
  }, [add]);
}
