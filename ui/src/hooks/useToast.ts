// Toasts of four types for every screen; `ToastProvider` (components/layout/overlays) draws them and
// routes them to the notch window when the user wants messages there.
import { createContext, useContext, useMemo } from 'react';

export type ToastType = 'success' | 'error' | 'warning' | 'info';

export interface ToastAction {
  label: string;
  onClick: () => void;
}

export interface ToastItem {
  id: string;
  message: string;
  type: ToastType;
  duration: number;
  action?: ToastAction;
}

export const DEFAULT_TOAST_DURATION_MS = 4000;

export interface ToastContextValue {
  showToast(message: string, type: ToastType, duration?: number, action?: ToastAction): void;
  removeToast(id: string): void;
  clearAllToasts(): void;
}

export const ToastContext = createContext<ToastContextValue | null>(null);

export interface Toasts {
  success(message: string, duration?: number): void;
  error(message: string, duration?: number, action?: ToastAction): void;
  warning(message: string, duration?: number, action?: ToastAction): void;
  info(message: string, duration?: number): void;
}

export function useToast(): Toasts {
  const context = useContext(ToastContext);
  if (!context) throw new Error('useToast must be used within a ToastProvider');
  return useMemo(
    () => ({
      success: (message, duration) => context.showToast(message, 'success', duration),
      error: (message, duration, action) => context.showToast(message, 'error', duration, action),
      warning: (message, duration, action) => context.showToast(message, 'warning', duration, action),
      info: (message, duration) => context.showToast(message, 'info', duration),
    }),
    [context],
  );
}
