// The main window's onboarding steps as a pure machine: a state and an input give the next state and
// the effects for the hook that runs it to carry out. Nothing here waits, calls or reads the clock.

export type OnboardingStep = 'loading' | 'tutorial' | 'auth' | 'permissions' | 'update' | 'done';

// What the authentication state and the permission status say at the moment of an input.
export interface OnboardingFacts {
  authLoading: boolean;
  signedIn: boolean;
  permissionsLoading: boolean;
  canContinue: boolean;
}

export interface OnboardingState {
  step: OnboardingStep;
  // The tutorial was finished while this onboarding ran: the status is not asked again.
  tutorialDone: boolean;
  // The tutorial status has been asked and its answer is awaited.
  checking: boolean;
  // "update:found" arrived during this update step: the guard no longer ends it.
  updateFound: boolean;
}

export type OnboardingInput =
  | { type: 'facts'; facts: OnboardingFacts }
  | { type: 'tutorial-status'; required: boolean; firstRun: boolean; facts: OnboardingFacts }
  | { type: 'tutorial-status-failed' }
  | { type: 'tutorial-finished'; facts: OnboardingFacts }
  | { type: 'permissions-complete' }
  | { type: 'update-found' }
  | { type: 'update-complete' }
  | { type: 'update-guard-expired' }
  | { type: 'restart' };

export type OnboardingEffect =
  | { type: 'check-tutorial' }
  | { type: 'mark-whats-new-seen' }
  | { type: 'complete-tutorial' }
  | { type: 'log-update-timeout' };

export interface Transition {
  state: OnboardingState;
  effects: OnboardingEffect[];
}

export const initialOnboarding: OnboardingState = { step: 'loading', tutorialDone: false, checking: false, updateFound: false };

export const UPDATE_GUARD_MS = 8_000;

// Where a user goes once the tutorial is out of the way and both states are known.
function afterChecks(facts: OnboardingFacts): OnboardingStep {
  if (!facts.signedIn) return 'auth';
  if (!facts.canContinue) return 'permissions';
  return 'update';
}

function to(state: OnboardingState, step: OnboardingStep, extra: Partial<OnboardingState> = {}): OnboardingState {
  if (step === state.step && Object.keys(extra).length === 0) return state;
  return { ...state, ...extra, step, updateFound: step === state.step ? (extra.updateFound ?? state.updateFound) : false };
}

const same = (state: OnboardingState): Transition => ({ state, effects: [] });

export function onboardingStep(state: OnboardingState, input: OnboardingInput): Transition {
  switch (input.type) {
    case 'restart':
      return { state: { ...initialOnboarding }, effects: [] };

    case 'facts': {
      const { facts } = input;
      if (state.step === 'loading') {
        if (facts.authLoading || facts.permissionsLoading || state.checking) return same(state);
        if (!state.tutorialDone) return { state: { ...state, checking: true }, effects: [{ type: 'check-tutorial' }] };
        return same(to(state, afterChecks(facts)));
      }
      if (state.step === 'auth' && facts.signedIn && !facts.permissionsLoading)
        return same(to(state, facts.canContinue ? 'update' : 'permissions'));
      return same(state);
    }

    case 'tutorial-status': {
      if (state.step !== 'loading' || !state.checking) return same(state);
      const effects: OnboardingEffect[] = input.firstRun ? [{ type: 'mark-whats-new-seen' }] : [];
      const next = input.required ? 'tutorial' : afterChecks(input.facts);
      return { state: to(state, next, { checking: false }), effects };
    }

    case 'tutorial-status-failed':
      if (state.step !== 'loading' || !state.checking) return same(state);
      return same(to(state, 'tutorial', { checking: false }));

    case 'tutorial-finished': {
      if (state.step !== 'tutorial') return same(state);
      const { facts } = input;
      let next: OnboardingStep;
      if (facts.authLoading) next = 'loading';
      else if (!facts.signedIn) next = 'auth';
      else if (facts.permissionsLoading) next = 'loading';
      else next = facts.canContinue ? 'update' : 'permissions';
      return { state: to(state, next, { tutorialDone: true }), effects: [{ type: 'complete-tutorial' }] };
    }

    case 'permissions-complete':
      return same(state.step === 'permissions' ? to(state, 'update') : state);

    case 'update-found':
      return same(state.step === 'update' ? to(state, 'update', { updateFound: true }) : state);

    case 'update-complete':
      return same(state.step === 'update' ? to(state, 'done') : state);

    case 'update-guard-expired':
      if (state.step !== 'update' || state.updateFound) return same(state);
      return { state: to(state, 'done'), effects: [{ type: 'log-update-timeout' }] };
  }
}

// The window a step shows over the hidden main window, if any.
export function stepWindow(step: OnboardingStep): 'auth' | 'permissions' | 'update' | null {
  return step === 'auth' || step === 'permissions' || step === 'update' ? step : null;
}
