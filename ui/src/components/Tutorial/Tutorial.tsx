// The tutorial: one step, the welcome screen.
import { useEffect } from 'react';
import { trackEvent } from '../../lib/telemetry';
import { Welcome } from './Welcome';

const STEP = { stepId: 'wake', stepIndex: 0, totalSteps: 1 };

export function Tutorial({ onFinish, allowSkip = false }: { onFinish: () => void; allowSkip?: boolean }) {
  useEffect(() => {
    trackEvent('tutorial.step_viewed', STEP);
  }, []);
  const next = () => {
    trackEvent('tutorial.completed', { totalSteps: 1 });
    onFinish();
  };
  const skip = () => {
    trackEvent('tutorial.skipped', STEP);
    onFinish();
  };
  return <Welcome onContinue={next} onSkip={allowSkip ? skip : undefined} />;
}
