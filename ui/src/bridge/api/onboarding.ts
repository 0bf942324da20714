import { emit, invoke } from '../transport';
import { checked } from './checked';
import type { TutorialStatus } from '../types';
import { onSignal } from './subscribe';

export const onboardingApi = {
  getTutorialStatus: () => invoke<TutorialStatus>(...checked('get_tutorial_status')),
  completeTutorial: () => invoke<null>(...checked('complete_tutorial')),
  restartTutorial: () => invoke<null>(...checked('restart_tutorial')),
  notifyTutorialRestart: () => emit('tutorial:restart'),
  onTutorialRestart: (cb: () => void) => onSignal('tutorial:restart', cb),
  onUpdateFound: (cb: () => void) => onSignal('update:found', cb),
  onUpdateComplete: (cb: () => void) => onSignal('update:onboarding-complete', cb),
  onPermissionsComplete: (cb: () => void) => onSignal('permissions:onboarding-complete', cb),
  setIntroBlur: (enabled: boolean) => invoke<null>(...checked('set_intro_blur', { enabled })),
};
