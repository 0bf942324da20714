// The notch message window ("notch"): empty and click-through until a message arrives; a new message
// replaces the one shown and restarts the timer; a click hides it at once.
import { CircleAlert, CircleCheck, Info, TriangleAlert, type LucideIcon } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { notchApi } from '../../../bridge/api/desktop';
import { useSubscriptions } from '../../../bridge/use_subscriptions';
import '../../../styles/notch.css';
import { logFailure } from '../../../lib/logger';

export type NotchType = 'success' | 'error' | 'warning' | 'info';

export interface NotchShown {
  id: number;
  message: string;
  type: NotchType;
}

// The hide sequence (text out 0.15 s, width 0.2 s, scale 0.2 s, each 0.1 s before the previous ends).
export const NOTCH_HIDE_MS = 350;

const BADGES: Record<NotchType, LucideIcon> = { success: CircleCheck, error: CircleAlert, warning: TriangleAlert, info: Info };

// A "notch:notification" payload as the window shows it, or null when it is malformed.
export function notchMessageOf(payload: unknown): { message: string; type: NotchType; durationMs: number } | null {
  const p = payload as { message?: unknown; notifType?: unknown; durationMs?: unknown } | null;
  if (!p || typeof p !== 'object' || typeof p.message !== 'string') return null;
  if (typeof p.durationMs !== 'number' || !Number.isFinite(p.durationMs) || p.durationMs <= 0) return null;
  const type = typeof p.notifType === 'string' && p.notifType in BADGES ? (p.notifType as NotchType) : 'info';
  return { message: p.message, type, durationMs: p.durationMs };
}

export function NotchNotification() {
  const [shown, setShown] = useState<NotchShown | null>(null);
  const [hiding, setHiding] = useState(false);
  const timers = useRef<{ hide?: ReturnType<typeof setTimeout>; gone?: ReturnType<typeof setTimeout> }>({});
  const ids = useRef(0);
  const add = useSubscriptions();

  const clear = () => {
    clearTimeout(timers.current.hide);
    clearTimeout(timers.current.gone);
    timers.current = {};
  };
  const hide = useRef(() => {});
  hide.current = () => {
    clear();
    setHiding(true);
    notchApi.setInteractive(false).catch(logFailure('❌ set_notch_interactive failed'));
    timers.current.gone = setTimeout(() => {
      setShown(null);
      setHiding(false);
    }, NOTCH_HIDE_MS);
  };

  useEffect(() => {
    add(
      notchApi.onNotification((payload) => {
        const m = notchMessageOf(payload);
        if (!m) return;
        clear();
        ids.current += 1;
        setShown({ id: ids.current, message: m.message, type: m.type });
        setHiding(false);
        notchApi.setInteractive(true).catch(logFailure('❌ set_notch_interactive failed'));
        timers.current.hide = setTimeout(() => hide.current(), m.durationMs);
      }),
    );
    return clear;
  }, [add]);

  if (!shown) return <div className="notch-root notch-empty" data-screen="notch" />;
  const Badge = BADGES[shown.type];
  return (
    <div className="notch-root" data-screen="notch">
      <div
        key={shown.id}
        className={`notch-pill notch-${shown.type}${hiding ? ' notch-hiding' : ''}`}
        role="status"
        data-type={shown.type}
        onClick={() => {
          if (!hiding) hide.current();
        }}
      >
        <div className="notch-line">
          <span className="notch-badge" aria-hidden="true">
            <Badge size={16} strokeWidth={2.2} />
          </span>
          <span className="notch-text-wrap">
            <span className="notch-text">{shown.message}</span>
          </span>
        </div>
      </div>
    </div>
  );
}

export function NotchWindow() {
  return <NotchNotification />;
}
