// The main bar's record of the windows it opened (main window only, held by `App`): what the bar last
// asked for, and what native code last reported shown or hidden, so that a window closed from its own
// screen, a panel or a shortcut is opened, not "closed", by the next click.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { windowApi } from '../bridge/api/window';
import { useSubscriptions } from '../bridge/use_subscriptions';
import { logger } from '../lib/logger';

export type ToggleButton = 'listen' | 'input' | 'panel' | 'notes';

export type ToggleRecord = Record<ToggleButton, boolean>;

export interface ToggleState {
  record: ToggleRecord;
  // When the Settings and Notes buttons last acted (page milliseconds), for their 300 ms guards.
  lastClick: { panel: number | null; notes: number | null };
}

export type ToggleAction = 'open' | 'close';

export interface ToggleEffect {
  button: ToggleButton;
  action: ToggleAction;
}

export type ToggleInput =
  | { type: 'click'; button: ToggleButton; now: number }
  // A request to close from the window's own screen.
  | { type: 'close'; button: ToggleButton }
  // The command of an effect failed: the record before it comes back.
  | { type: 'failed'; previous: ToggleRecord }
  | { type: 'visibility'; payload: unknown };

export const TOGGLE_GUARD_MS = 300;

export const TOGGLE_FAILURE_TEXTS: Record<ToggleButton, string> = {
  listen: '❌ handleListenClick failed:',
  input: '❌ handleInputClick failed:',
  panel: '❌ handlePanelClick failed:',
  notes: '❌ handleNotesClick failed:',
};

export function initialToggles(): ToggleState {
  return { record: { input: false, listen: false, panel: false, notes: false }, lastClick: { panel: null, notes: null } };
}

const TOGGLED = new Set<string>(['input', 'listen', 'panel', 'notes']);

// One step of the record: the next state and the window command it asks for, if any.
export function stepToggles(state: ToggleState, input: ToggleInput): { state: ToggleState; effect: ToggleEffect | null } {
  const { record } = state;
  switch (input.type) {
    case 'click': {
      const { button, now } = input;
      if (button === 'panel' || button === 'notes') {
        const last = state.lastClick[button];
        if (last !== null && now - last < TOGGLE_GUARD_MS) return { state, effect: null };
      }
      const opening = !record[button];
      const next: ToggleRecord = { ...record, [button]: opening };
      if (opening && button === 'listen') {
        next.notes = false;
        next.panel = false;
      }
      if (opening && button === 'panel') next.notes = false;
      if (opening && button === 'notes') next.panel = false;
      const lastClick = button === 'panel' || button === 'notes' ? { ...state.lastClick, [button]: now } : state.lastClick;
      return { state: { record: next, lastClick }, effect: { button, action: opening ? 'open' : 'close' } };
    }
    case 'close':
      return { state: { ...state, record: { ...record, [input.button]: false } }, effect: { button: input.button, action: 'close' } };
    case 'failed':
      return { state: { ...state, record: { ...input.previous } }, effect: null };
    case 'visibility': {
      const p = input.payload as { window?: unknown; visible?: unknown } | null;
      if (!p || typeof p !== 'object' || typeof p.window !== 'string' || typeof p.visible !== 'boolean') return { state, effect: null };
      if (!TOGGLED.has(p.window)) return { state, effect: null };
      const button = p.window as ToggleButton;
      if (record[button] === p.visible) return { state, effect: null };
      return { state: { ...state, record: { ...record, [button]: p.visible } }, effect: null };
    }
  }
}

// The command of each effect. Closing Listen asks its window to end its session and close itself.
export function runToggleEffect({ button, action }: ToggleEffect): Promise<unknown> {
  switch (button) {
    case 'listen':
      return action === 'open' ? windowApi.openListenWindow() : windowApi.requestListenWindowClose();
    case 'input':
      return action === 'open' ? windowApi.openInputWindow() : windowApi.closeInputWindow();
    case 'panel':
      return action === 'open' ? windowApi.openPanelWindow() : windowApi.closePanelWindow();
    case 'notes':
      return action === 'open' ? windowApi.openNotesWindow() : windowApi.closeNotesWindow();
  }
}

export interface WindowToggles {
  record: ToggleRecord;
  toggle(button: ToggleButton): void;
  // A request to close the window from its own screen.
  close(button: ToggleButton): void;
}

// `active` is false outside the main window: nothing is subscribed there.
export function useWindowToggles(active: boolean, now: () => number = () => performance.now()): WindowToggles {
  const state = useRef<ToggleState>(initialToggles());
  const [record, setRecord] = useState<ToggleRecord>(state.current.record);
  const add = useSubscriptions();
  const clock = useRef(now);
  clock.current = now;

  const apply = useCallback((input: ToggleInput) => {
    const previous = state.current.record;
    const { state: next, effect } = stepToggles(state.current, input);
    state.current = next;
    if (next.record !== previous) setRecord(next.record);
    if (!effect) return;
    runToggleEffect(effect).catch((error: unknown) => {
      logger.error(TOGGLE_FAILURE_TEXTS[effect.button], { error });
      const undone = stepToggles(state.current, { type: 'failed', previous });
      state.current = undone.state;
      setRecord(undone.state.record);
    });
  }, []);

  useEffect(() => {
    if (!active) return;
    add(windowApi.onWindowVisibilityChanged((payload) => apply({ type: 'visibility', payload })));
  }, [active, add, apply]);

  const toggle = useCallback((button: ToggleButton) => apply({ type: 'click', button, now: clock.current() }), [apply]);
  const close = useCallback((button: ToggleButton) => apply({ type: 'close', button }), [apply]);
  return useMemo(() => ({ record, toggle, close }), [record, toggle, close]);
}
