// Every page's toast stack, and where a toast goes: nowhere when the user turned notifications off,
// to the notch window when the screen has a notch and the user chose it, into this window otherwise
// (or as well, in "both" mode).
// Icons: lucide, one module per icon (the later screens take theirs the same way).
import CircleCheck from 'lucide-react/icons/circle-check';
import CircleX from 'lucide-react/icons/circle-x';
import Info from 'lucide-react/icons/info';
import TriangleAlert from 'lucide-react/icons/triangle-alert';
import X from 'lucide-react/icons/x';
import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { notchApi } from '../../../bridge/api/desktop';
import {
  DEFAULT_TOAST_DURATION_MS,
  ToastContext,
  type ToastAction,
  type ToastContextValue,
  type ToastItem,
  type ToastType,
} from '../../../hooks/useToast';
import { useLocale } from '../../../i18n';
import { logger } from '../../../lib/logger';
import { settingsStore } from '../../../stores/settings';

export const MAX_TOASTS = 5;
export const TOAST_ENTRY_DELAY_MS = 10;
export const TOAST_EXIT_MS = 300;

const ICONS: Record<ToastType, typeof X> = { success: CircleCheck, error: CircleX, warning: TriangleAlert, info: Info };

function toastId(): string {
  return `toast-${Date.now()}-${Math.random().toString(36).slice(2, 11)}`;
}

interface Shown extends ToastItem {
  visible: boolean;
  leaving: boolean;
}

interface ToastViewProps {
  toast: Shown;
  closeLabel: string;
  onClose(id: string): void;
}

function ToastView({ toast, closeLabel, onClose }: ToastViewProps) {
  const Icon = ICONS[toast.type];
  const state = toast.leaving ? 'leaving' : toast.visible ? 'shown' : 'entering';
  return (
    <div className={`vrix-toast vrix-toast-${toast.type}`} data-state={state} data-toast-id={toast.id} role={toast.type === 'error' ? 'alert' : 'status'}>
      <Icon className="vrix-toast-icon" aria-hidden="true" size={18} />
      <div className="vrix-toast-message">{toast.message}</div>
      {toast.action && (
        <button
          type="button"
          className="vrix-toast-action"
          onClick={() => {
            try {
              toast.action?.onClick();
            } finally {
              onClose(toast.id);
            }
          }}
        >
          {toast.action.label}
        </button>
      )}
      <button type="button" className="vrix-toast-close" aria-label={closeLabel} data-tooltip={closeLabel} onClick={() => onClose(toast.id)}>
        <X aria-hidden="true" size={14} />
      </button>
    </div>
  );
}

export interface ToastProviderProps {
  children?: ReactNode;
}

export function ToastProvider({ children }: ToastProviderProps) {
  const { tc } = useLocale();
  const closeLabel = tc('close', 'Close');
  const [toasts, setToasts] = useState<Shown[]>([]);
  const hasNotch = useRef(false);
  const timers = useRef(new Map<string, ReturnType<typeof setTimeout>[]>());

  useEffect(() => {
    let gone = false;
    notchApi.hasNotch().then(
      (answer) => {
        if (!gone) hasNotch.current = answer === true;
      },
      () => {
        if (!gone) hasNotch.current = false;
      },
    );
    const pending = timers.current;
    return () => {
      gone = true;
      for (const list of pending.values()) list.forEach(clearTimeout);
      pending.clear();
    };
  }, []);

  const later = useCallback((id: string, ms: number, run: () => void) => {
    const handle = setTimeout(run, ms);
    const list = timers.current.get(id) ?? [];
    list.push(handle);
    timers.current.set(id, list);
  }, []);

  const forget = useCallback((id: string) => {
    timers.current.get(id)?.forEach(clearTimeout);
    timers.current.delete(id);
  }, []);

  const removeToast = useCallback(
    (id: string) => {
      forget(id);
      setToasts((list) => list.filter((t) => t.id !== id));
    },
    [forget],
  );

  // Plays the exit, then removes the toast.
  const dismiss = useCallback(
    (id: string) => {
      forget(id);
      setToasts((list) => list.map((t) => (t.id === id ? { ...t, leaving: true } : t)));
      later(id, TOAST_EXIT_MS, () => removeToast(id));
    },
    [forget, later, removeToast],
  );

  const clearAllToasts = useCallback(() => {
    for (const list of timers.current.values()) list.forEach(clearTimeout);
    timers.current.clear();
    setToasts([]);
  }, []);

  const showToast = useCallback(
    (message: string, type: ToastType, duration: number = DEFAULT_TOAST_DURATION_MS, action?: ToastAction) => {
      const { enableNotifications, notchNotificationMode } = settingsStore.getState();
      if (enableNotifications === false) return;
      const text = typeof message === 'string' ? message : String(message);
      if (hasNotch.current && notchNotificationMode !== 'inApp') {
        notchApi.showNotification(text, type, duration).catch((e: unknown) => logger.debug('Notch notification failed', { error: e }));
      }
      if (hasNotch.current && notchNotificationMode === 'notch') return;
      const toast: Shown = { id: toastId(), message: text, type, duration, visible: false, leaving: false };
      if (action) toast.action = action;
      setToasts((list) => {
        const kept = [toast, ...list].slice(0, MAX_TOASTS);
        for (const dropped of list.filter((t) => !kept.includes(t))) forget(dropped.id);
        return kept;
      });
      later(toast.id, TOAST_ENTRY_DELAY_MS, () => setToasts((list) => list.map((t) => (t.id === toast.id ? { ...t, visible: true } : t))));
      later(toast.id, duration, () => dismiss(toast.id));
    },
    [dismiss, forget, later],
  );

  const value = useMemo<ToastContextValue>(() => ({ showToast, removeToast, clearAllToasts }), [showToast, removeToast, clearAllToasts]);

  return (
    <ToastContext.Provider value={value}>
      {children}
      {toasts.length > 0 && (
        <div className="vrix-toast-stack" aria-live="polite">
          {toasts.map((t) => (
            <ToastView key={t.id} toast={t} closeLabel={closeLabel} onClose={dismiss} />
          ))}
        </div>
      )}
    </ToastContext.Provider>
  );
}
