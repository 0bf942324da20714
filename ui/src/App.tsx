import { useEffect, useMemo } from 'react';
import { RootSwitch } from './components/common/RootSwitch';
import { OnboardingGate } from './components/Tutorial/OnboardingGate';
import type { ShellState } from './contexts/ShellState';
import { useAppInit } from './hooks/useAppInit';
import { useDockDrag } from './hooks/useDockDrag';
import { useWindowToggles } from './hooks/useWindowToggles';
import { dockWindowOf, useWindowRoute } from './hooks/useWindowRoute';
import { useLocale } from './i18n';
import { installTooltips } from './lib/tooltips';

// Every window: its start-up work, its tooltips, no context menu, the docking drag of the Ask and Listen bars,
// and the screen of its route with the state several screens share.
export function App() {
  useAppInit();
  // The window's language and writing direction follow the settings from the first render on.
  useLocale();
  const route = useWindowRoute();
  const isDragging = useDockDrag(dockWindowOf(route));
  const toggles = useWindowToggles(route.isMainWindow);
  const windowToggles = route.isMainWindow ? toggles : null;

  // One tooltip layer per window, for every element's `data-tooltip`.
  useEffect(() => installTooltips(document).dispose, []);

  useEffect(() => {
    const prevent = (e: Event) => e.preventDefault();
    window.addEventListener('contextmenu', prevent, { capture: true });
    return () => window.removeEventListener('contextmenu', prevent, { capture: true });
  }, []);

  const shared = useMemo<ShellState>(() => ({ isDragging, windowToggles }), [isDragging, windowToggles]);
  const screen = <RootSwitch shared={shared} />;
  // The main window runs onboarding before its bar.
  return route.isMainWindow ? <OnboardingGate>{screen}</OnboardingGate> : screen;
}
