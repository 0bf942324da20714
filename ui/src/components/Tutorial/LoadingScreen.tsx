// What the main window shows while onboarding runs: the tutorial when it is the step, else nothing
// over the (then hidden or still loading) window.
import type { OnboardingStep } from './onboardingMachine';
import { Tutorial } from './Tutorial';

export function LoadingScreen({ step, onTutorialFinished }: { step: OnboardingStep; onTutorialFinished: () => void }) {
  if (step === 'tutorial') return <Tutorial onFinish={onTutorialFinished} />;
  return <div className="vrix-loading-screen" data-screen="loading" data-step={step} />;
}
