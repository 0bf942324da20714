// The main window's onboarding steps, input by input.
import { describe, expect, it } from 'vitest';
import {
  initialOnboarding,
  onboardingStep,
  type OnboardingFacts,
  type OnboardingInput,
  type OnboardingState,
  type OnboardingStep,
} from '../../src/components/Tutorial/onboardingMachine';

const facts = (f: Partial<OnboardingFacts> = {}): OnboardingFacts => ({
  authLoading: false,
  signedIn: true,
  permissionsLoading: false,
  canContinue: true,
  ...f,
});
const at = (step: OnboardingStep, s: Partial<OnboardingState> = {}): OnboardingState => ({ ...initialOnboarding, step, ...s });
const run = (state: OnboardingState, ...inputs: OnboardingInput[]) => {
  const effects: string[] = [];
  for (const i of inputs) {
    const t = onboardingStep(state, i);
    state = t.state;
    effects.push(...t.effects.map((e) => e.type));
  }
  return { state, effects };
};

describe('loading', () => {
  it.each([
    ['auth loading', facts({ authLoading: true })],
    ['permissions loading', facts({ permissionsLoading: true })],
  ])('waits while %s', (_, f) => {
    expect(run(at('loading'), { type: 'facts', facts: f })).toEqual({ state: at('loading'), effects: [] });
  });

  it('asks the tutorial status once, however often the flags change meanwhile', () => {
    const r = run(at('loading'), { type: 'facts', facts: facts() }, { type: 'facts', facts: facts({ canContinue: false }) });
    expect(r.effects).toEqual(['check-tutorial']);
    expect(r.state).toEqual(at('loading', { checking: true }));
  });

  it.each<[string, { required: boolean; firstRun: boolean }, OnboardingFacts, OnboardingStep, string[]]>([
    ['first run', { required: true, firstRun: true }, facts(), 'tutorial', ['mark-whats-new-seen']],
    ['tutorial again', { required: true, firstRun: false }, facts(), 'tutorial', []],
    ['signed out', { required: false, firstRun: false }, facts({ signedIn: false }), 'auth', []],
    ['missing permission', { required: false, firstRun: false }, facts({ canContinue: false }), 'permissions', []],
    ['all set', { required: false, firstRun: false }, facts(), 'update', []],
  ])('after the status (%s)', (_, status, f, step, effects) => {
    const r = run(at('loading', { checking: true }), { type: 'tutorial-status', ...status, facts: f });
    expect(r.state.step).toBe(step);
    expect(r.state.checking).toBe(false);
    expect(r.effects).toEqual(effects);
  });

  it('shows the tutorial when the status cannot be read', () => {
    expect(run(at('loading', { checking: true }), { type: 'tutorial-status-failed' }).state.step).toBe('tutorial');
  });

  it('ignores a status that nobody asked for, or that arrives after a restart moved on', () => {
    const status: OnboardingInput = { type: 'tutorial-status', required: true, firstRun: true, facts: facts() };
    expect(run(at('loading'), status).state).toEqual(at('loading'));
    expect(run(at('auth'), status).state).toEqual(at('auth'));
  });

  it('does not ask again once the tutorial was finished during this onboarding', () => {
    const r = run(at('loading', { tutorialDone: true }), { type: 'facts', facts: facts() });
    expect(r).toEqual({ state: at('update', { tutorialDone: true }), effects: [] });
  });
});

describe('tutorial', () => {
  it.each<[string, OnboardingFacts, OnboardingStep]>([
    ['auth still loading', facts({ authLoading: true }), 'loading'],
    ['signed out', facts({ signedIn: false, permissionsLoading: true }), 'auth'],
    ['permissions still loading', facts({ permissionsLoading: true }), 'loading'],
    ['missing permission', facts({ canContinue: false }), 'permissions'],
    ['all set', facts(), 'update'],
  ])('finishing it saves it and goes on (%s)', (_, f, step) => {
    const r = run(at('tutorial'), { type: 'tutorial-finished', facts: f });
    expect(r.state).toEqual(at(step, { tutorialDone: true }));
    expect(r.effects).toEqual(['complete-tutorial']);
  });
});

describe('auth', () => {
  it.each<[OnboardingFacts, OnboardingStep]>([
    [facts({ signedIn: false }), 'auth'],
    [facts({ permissionsLoading: true }), 'auth'],
    [facts({ canContinue: false }), 'permissions'],
    [facts(), 'update'],
  ])('moves on once signed in and the permissions are known (%o)', (f, step) => {
    expect(run(at('auth'), { type: 'facts', facts: f }).state.step).toBe(step);
  });
});

describe('permissions and update', () => {
  it('the permissions window completing gives the update step; elsewhere it changes nothing', () => {
    expect(run(at('permissions'), { type: 'permissions-complete' }).state.step).toBe('update');
    expect(run(at('auth'), { type: 'permissions-complete' }).state.step).toBe('auth');
  });

  it('ends on the update window completing, or on the guard', () => {
    expect(run(at('update'), { type: 'update-complete' }).state.step).toBe('done');
    expect(run(at('update'), { type: 'update-guard-expired' })).toEqual({ state: at('done'), effects: ['log-update-timeout'] });
  });

  it('a found update disarms the guard for the rest of the step', () => {
    const r = run(at('update'), { type: 'update-found' }, { type: 'update-guard-expired' });
    expect(r.state).toEqual(at('update', { updateFound: true }));
    expect(run(r.state, { type: 'update-complete' }).state.step).toBe('done');
  });

  it('a found update of an earlier step does not carry into a new update step', () => {
    const r = run(at('update', { updateFound: true }), { type: 'restart' }, { type: 'facts', facts: facts() });
    expect(r.state.updateFound).toBe(false);
  });

  it.each<OnboardingInput['type']>(['update-found', 'update-complete', 'update-guard-expired'])('%s outside the update step changes nothing', (type) => {
    for (const step of ['loading', 'tutorial', 'auth', 'permissions', 'done'] as const)
      expect(run(at(step), { type } as OnboardingInput).state.step).toBe(step);
  });
});

describe('restart', () => {
  it.each<OnboardingStep>(['tutorial', 'auth', 'permissions', 'update', 'done'])('returns from %s to a fresh loading', (step) => {
    expect(run(at(step, { tutorialDone: true }), { type: 'restart' }).state).toEqual(initialOnboarding);
  });
});
