// Runs the onboarding machine in the main window: feeds it the authentication state, the permission
// status, the tutorial status and the page events, and carries out the window work of each step.
import { useCallback, useEffect, useReducer, useRef, useState } from 'react';
import { appInfoApi } from '../../bridge/api/app_info';
import { authApi } from '../../bridge/api/auth';
import { onboardingApi } from '../../bridge/api/onboarding';
import { windowApi } from '../../bridge/api/window';
import { useSubscriptions } from '../../bridge/use_subscriptions';
import { currentWindow, type Monitor } from '../../bridge/window';
import { useAuthState } from '../../hooks/useAuthState';
import { usePermissionsStatus } from '../../hooks/usePermissionsStatus';
import { logger, logFailure } from '../../lib/logger';
import { trackEvent } from '../../lib/telemetry';
import {
  initialOnboarding,
  onboardingStep,
  stepWindow,
  UPDATE_GUARD_MS,
  type OnboardingEffect,
  type OnboardingFacts,
  type OnboardingInput,
  type OnboardingState,
  type OnboardingStep,
} from './onboardingMachine';
import { markWhatsNewSeen, whatsNewSeen } from './whatsNew';

export const MONITOR_RETRIES = 10;
export const MONITOR_RETRY_MS = 100;
export const NO_MONITOR_TEXT = '❌ No monitor found (currentMonitor/primaryMonitor both null)';

export function barSize(platform: string): { width: number; height: number } {
  return { width: platform === 'macos' ? 468 : 420, height: 58 };
}

const later = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

async function findMonitor(): Promise<Monitor | null> {
  for (let attempt = 0; attempt <= MONITOR_RETRIES; attempt++) {
    try {
      const m = await currentWindow.currentMonitor();
      if (m) return m;
    } catch {
      // asked again below
    }
    if (attempt < MONITOR_RETRIES) await later(MONITOR_RETRY_MS);
  }
  try {
    return await currentWindow.primaryMonitor();
  } catch {
    return null;
  }
}

// Makes the main window cover its monitor (physical pixels). `stillWanted` is asked after the search.
export async function coverMonitor(stillWanted: () => boolean = () => true): Promise<void> {
  const m = await findMonitor();
  if (!m) {
    logger.error(NO_MONITOR_TEXT);
    return;
  }
  if (!stillWanted()) return;
  try {
    await currentWindow.setSize(m.size.width, m.size.height, 'physical');
    await currentWindow.setPosition(m.position.x, m.position.y, 'physical');
  } catch (e) {
    logger.error('❌ Failed to cover the monitor', { error: e });
  }
}

const OPEN = { auth: windowApi.openAuthWindow, permissions: windowApi.openPermissionsWindow, update: windowApi.openUpdateWindow };
const CLOSE = { auth: windowApi.closeAuthWindow, permissions: windowApi.closePermissionsWindow, update: windowApi.closeUpdateWindow };

interface Machine {
  state: OnboardingState;
  effects: OnboardingEffect[];
  serial: number;
}

function machineReducer(m: Machine, input: OnboardingInput): Machine {
  const t = onboardingStep(m.state, input);
  if (t.state === m.state && t.effects.length === 0) return m;
  return { state: t.state, effects: t.effects, serial: m.serial + 1 };
}

export interface Onboarding {
  step: OnboardingStep;
  // The bar may be drawn: onboarding is done and the window has been resized for it.
  done: boolean;
  finishTutorial(): void;
}

export function useOnboarding(isMainWindow: boolean): Onboarding {
  const [m, dispatch] = useReducer(machineReducer, { state: initialOnboarding, effects: [], serial: 0 });
  const step = m.state.step;
  const auth = useAuthState();
  const permissions = usePermissionsStatus({ poll: isMainWindow && step === 'permissions', intervalMs: 1_500 });
  const [barReady, setBarReady] = useState(false);
  const add = useSubscriptions();
  const firstRun = useRef(false);
  const stepRef = useRef(step);
  stepRef.current = step;

  const facts: OnboardingFacts = {
    authLoading: auth.isLoading,
    signedIn: auth.isAuthenticated,
    permissionsLoading: permissions.loading,
    canContinue: permissions.canContinue,
  };
  const factsRef = useRef(facts);
  factsRef.current = facts;

  // The flags the machine waits on.
  const { authLoading, signedIn, permissionsLoading, canContinue } = facts;
  useEffect(() => {
    if (isMainWindow) dispatch({ type: 'facts', facts: { authLoading, signedIn, permissionsLoading, canContinue } });
  }, [isMainWindow, step, authLoading, signedIn, permissionsLoading, canContinue]);

  // The effects of the last transition, each carried out once.
  const doneSerial = useRef(0);
  useEffect(() => {
    if (m.serial === doneSerial.current) return;
    doneSerial.current = m.serial;
    for (const effect of m.effects) {
      switch (effect.type) {
        case 'check-tutorial':
          onboardingApi.getTutorialStatus().then(
            (s) => {
              if (s.firstRun) firstRun.current = true;
              dispatch({ type: 'tutorial-status', required: s.required, firstRun: s.firstRun, facts: factsRef.current });
            },
            (e: unknown) => {
              logger.error('❌ Failed to read the tutorial status', { error: e });
              dispatch({ type: 'tutorial-status-failed' });
            },
          );
          break;
        case 'mark-whats-new-seen':
          markWhatsNewSeen();
          break;
        case 'complete-tutorial':
          onboardingApi.completeTutorial().catch((e: unknown) => logger.error('❌ Failed to save tutorial progress', { error: e }));
          break;
        case 'log-update-timeout':
          logger.warn('[LoadingScreen] ⏱️ Update check timed out, continuing to app');
          break;
      }
    }
  }, [m]);

  // The page events of the other windows, and the two ways back into onboarding.
  useEffect(() => {
    if (!isMainWindow) return;
    add(onboardingApi.onPermissionsComplete(() => dispatch({ type: 'permissions-complete' })));
    add(onboardingApi.onUpdateFound(() => dispatch({ type: 'update-found' })));
    add(onboardingApi.onUpdateComplete(() => dispatch({ type: 'update-complete' })));
    add(
      authApi.onSignedOut(() => {
        setBarReady(false);
        dispatch({ type: 'restart' });
      }),
    );
    add(
      onboardingApi.onTutorialRestart(() => {
        setBarReady(false);
        dispatch({ type: 'restart' });
        void coverMonitor().then(() => currentWindow.show().catch(logFailure('❌ the onboarding window was not shown')));
      }),
    );
  }, [isMainWindow, add]);

  // The first cover of the monitor, unless onboarding has already left the full-screen steps.
  useEffect(() => {
    if (!isMainWindow) return;
    void coverMonitor(() => stepRef.current === 'loading' || stepRef.current === 'tutorial');
  }, [isMainWindow]);

  // Product events of each step.
  useEffect(() => {
    if (!isMainWindow) return;
    if (step === 'done') trackEvent('onboarding.completed', { firstRun: firstRun.current });
    else if (step !== 'loading') trackEvent('onboarding.step_reached', { step });
  }, [isMainWindow, step]);

  // The step's own window over the hidden main window; closed when the step moves on.
  useEffect(() => {
    if (!isMainWindow) return;
    const label = stepWindow(step);
    if (!label) return;
    currentWindow.hide().catch(logFailure('❌ the onboarding window was not hidden'));
    OPEN[label]().catch((e: unknown) => logger.error(`❌ Failed to open ${label} window:`, { error: e }));
    return () => {
      CLOSE[label]().catch((e: unknown) => logger.error(`❌ Failed to close ${label} window:`, { error: e }));
    };
  }, [isMainWindow, step]);

  // The update step ends by itself after a while unless an update was found.
  useEffect(() => {
    if (!isMainWindow || step !== 'update' || m.state.updateFound) return;
    const timer = setTimeout(() => dispatch({ type: 'update-guard-expired' }), UPDATE_GUARD_MS);
    return () => clearTimeout(timer);
  }, [isMainWindow, step, m.state.updateFound]);

  // Done: hide, take the bar's size, centre, then draw the bar (shown once it has painted).
  useEffect(() => {
    if (!isMainWindow || step !== 'done') return;
    let cancelled = false;
    void (async () => {
      await currentWindow.hide().catch(logFailure('❌ the onboarding window was not hidden'));
      try {
        const platform = await appInfoApi.getPlatform().catch(() => '');
        const { width, height } = barSize(platform);
        await currentWindow.setSize(width, height, 'logical');
        await currentWindow.center();
      } catch (e) {
        logger.error('❌ Failed to resize the main window for the bar', { error: e });
      }
      if (!cancelled) setBarReady(true);
    })();
    return () => {
      cancelled = true;
    };
  }, [isMainWindow, step]);

  // The bar has been committed by now; a hidden web view draws no animation frames, so the next
  // turn of the event loop is when the window comes back.
  useEffect(() => {
    if (!isMainWindow || !barReady) return;
    const timer = setTimeout(() => {
      currentWindow.show().catch(logFailure('❌ the onboarding window was not shown'));
      if (!firstRun.current && !whatsNewSeen())
        windowApi.openWhatsNewWindow().catch((e: unknown) => logger.warn('⚠️ Failed to open the what’s new window', { error: e }));
    }, 0);
    return () => clearTimeout(timer);
  }, [isMainWindow, barReady]);

  const finishTutorial = useCallback(() => dispatch({ type: 'tutorial-finished', facts: factsRef.current }), []);
  return { step, done: step === 'done' && barReady, finishTutorial };
}
