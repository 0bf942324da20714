// The state `App` holds for several screens and hands down through `RootSwitch`. Each screen's own
// work adds its members here (the main bar's window toggles, the Ask chat state).
import { createContext, useContext } from 'react';
import type { WindowToggles } from '../hooks/useWindowToggles';

export interface ShellState {
  // True while the Ask or Listen window is being dragged by its top bar.
  isDragging: boolean;
  // The main bar's record of the windows it opened; null outside the main window.
  windowToggles: WindowToggles | null;
}

export const DEFAULT_SHELL_STATE: ShellState = { isDragging: false, windowToggles: null };

export const ShellStateContext = createContext<ShellState>(DEFAULT_SHELL_STATE);

export function useShellState(): ShellState {
  return useContext(ShellStateContext);
}
