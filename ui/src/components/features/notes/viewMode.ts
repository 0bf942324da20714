// The list's tiles-or-cards choice, kept on this machine.
import type { ViewMode } from './types';

export const VIEW_MODE_KEY = 'vrix.notes.viewMode.v3';

export function readViewMode(): ViewMode {
  try {
    return localStorage.getItem(VIEW_MODE_KEY) === 'tiles' ? 'tiles' : 'cards';
  } catch {
    return 'cards';
  }
}

export function writeViewMode(mode: ViewMode): void {
  try {
    localStorage.setItem(VIEW_MODE_KEY, mode);
  } catch {
    // The choice then lasts for this window only.
  }
}
