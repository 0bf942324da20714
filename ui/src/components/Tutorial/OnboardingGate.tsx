// The main window: onboarding first, then its screen (the bar) once onboarding is done.
import type { ReactNode } from 'react';
import { LoadingScreen } from './LoadingScreen';
import { useOnboarding } from './useOnboarding';

export function OnboardingGate({ children }: { children: ReactNode }) {
  const onboarding = useOnboarding(true);
  if (!onboarding.done) return <LoadingScreen step={onboarding.step} onTutorialFinished={onboarding.finishTutorial} />;
  return <>{children}</>;
}
