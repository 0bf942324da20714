// Which part of the bar glows while a window is dragged towards it ("dock-zone-changed", main only).
import { useEffect, useState } from 'react';
import { dockDragApi } from '../bridge/api/desktop';
import { useSubscriptions } from '../bridge/use_subscriptions';

export interface DockZoneHighlight {
  // The main card (the Listen, Ask and screen windows dock under it).
  middle: boolean;
  // The right-hand group.
  right: boolean;
}

const MIDDLE_WINDOWS = new Set(['context', 'input', 'listen']);

export function applyDockZone(state: DockZoneHighlight, payload: unknown): DockZoneHighlight {
  const p = payload as { windowType?: unknown; inZone?: unknown; dragEnded?: unknown } | null;
  if (!p || typeof p !== 'object') return state;
  if (p.dragEnded === true) return state.middle || state.right ? { middle: false, right: false } : state;
  if (typeof p.inZone !== 'boolean' || typeof p.windowType !== 'string') return state;
  const part: keyof DockZoneHighlight = MIDDLE_WINDOWS.has(p.windowType) ? 'middle' : 'right';
  return state[part] === p.inZone ? state : { ...state, [part]: p.inZone };
}

export function useDockZone(): DockZoneHighlight {
  const [state, setState] = useState<DockZoneHighlight>({ middle: false, right: false });
  const add = useSubscriptions();
  useEffect(() => {
    add(dockDragApi.onDockZoneChanged((payload) => setState((s) => applyDockZone(s, payload))));
  }, [add]);
  return state;
}
