// The Ask window's screen: which display a question looks at, the capture that goes with a screen
// question, and following the screen so that later questions carry a fresh capture. One screen
// action runs at a time; every awaited step drops its result when the screen state was reset (the
// epoch changed) or the page has gone.
import { useCallback, useEffect, useRef, useState } from 'react';
import { screenCaptureApi } from '../../../bridge/api/capture';
import { permissionsApi } from '../../../bridge/api/permissions';
import { windowApi } from '../../../bridge/api/window';
import type { CapturedFrame, ScreenWatchStatus } from '../../../bridge/commands';
import type { MonitorInfo } from '../../../bridge/commands';
import { useSubscriptions } from '../../../bridge/use_subscriptions';
import type { Translate } from '../../../lib/error_texts';
import type { Toasts } from '../../../hooks/useToast';
import type { ScreenCapture } from './useAskChat';
import { logFailure } from '../../../lib/logger';

export const ATTENTION_MS = 3_700;
export const POLL_MS = 1_000;
export const CAPTURE_MAX_AGE_MS = 1_500;
export const PERMISSION_TOAST_MS = 9_000;
export const PERMISSION_REQUIRED = 'Screen permission required';
export const STATUS_FAILED = 'status_failed';

export interface ScreenStatus {
  active: boolean;
  frames: CapturedFrame[];
  error: string | null;
}
const IDLE: ScreenStatus = { active: false, frames: [], error: null };

// Outdated: the screen state was reset while the step ran; nothing is shown for it.
class Outdated extends Error {}
// The user must choose a display first (already told).
class NoChoice extends Error {}

// The display a list leads to: the chosen one while it is listed, else the only one, else none.
export function chooseMonitor(list: readonly MonitorInfo[], chosen: number | null): number | null {
  if (chosen !== null && list.some((m) => m.id === chosen)) return chosen;
  return list.length === 1 ? list[0]!.id : null;
}

export function useScreenCapture(t: Translate, toast: Toasts) {
  const [monitors, setMonitors] = useState<MonitorInfo[]>([]);
  const [monitorId, setMonitorIdState] = useState<number | null>(null);
  const [monitorAttention, setMonitorAttention] = useState({ count: 0, active: false });
  const [status, setStatus] = useState<ScreenStatus>(IDLE);
  const [busy, setBusyState] = useState(false);
  const [manualReference, setManualReferenceState] = useState<CapturedFrame | null>(null);

  const epoch = useRef(0);
  const alive = useRef(true);
  const busyRef = useRef(false);
  const monitorsRef = useRef<MonitorInfo[]>([]);
  const chosen = useRef<number | null>(null);
  const statusRef = useRef<ScreenStatus>(IDLE);
  const manual = useRef<CapturedFrame | null>(null);
  const attentionTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const tRef = useRef(t);
  tRef.current = t;
  const toastRef = useRef(toast);
  toastRef.current = toast;

  const setChosen = (id: number | null) => {
    chosen.current = id;
    setMonitorIdState(id);
  };
  const setList = (list: MonitorInfo[]) => {
    monitorsRef.current = list;
    setMonitors(list);
  };
  const applyStatus = (s: ScreenStatus) => {
    statusRef.current = s;
    setStatus(s);
  };
  const setManual = (f: CapturedFrame | null) => {
    manual.current = f;
    setManualReferenceState(f);
  };
  const reset = () => {
    epoch.current += 1;
    applyStatus(IDLE);
    setManual(null);
  };

  const refreshMonitors = useCallback(async (silent: boolean) => {
    const started = epoch.current;
    try {
      const list = await screenCaptureApi.listMonitors();
      if (!alive.current || epoch.current !== started) return { monitors: monitorsRef.current, monitorId: chosen.current };
      const safe = Array.isArray(list) ? list : [];
      setList(safe);
      setChosen(chooseMonitor(safe, chosen.current));
    } catch (e) {
      console.error('❌ Failed to list displays:', e);
      if (!silent) toastRef.current.error(tRef.current('context', 'screen_action_failed', 'Screen unavailable. Check screen-recording permission or choose a recent capture and retry.'));
    }
    return { monitors: monitorsRef.current, monitorId: chosen.current };
  }, []);

  const failureToast = (e: unknown) => {
    const text = tRef.current('context', 'screen_action_failed', 'Screen unavailable. Check screen-recording permission or choose a recent capture and retry.');
    const message = e instanceof Error ? e.message : String(e);
    if (message.includes(PERMISSION_REQUIRED)) {
      toastRef.current.error(text, PERMISSION_TOAST_MS, {
        label: tRef.current('errors', 'listen_mic_permission_open_settings', 'Open Settings'),
        onClick: () =>
          void permissionsApi
            .requestScreenCapture()
            .catch(() => false)
            .then(() => permissionsApi.openSettings('screen'))
            .catch((err) => console.error('❌ Failed to open the screen settings:', err)),
      });
    } else toastRef.current.error(text);
  };

  // The one screen action at a time; null when refused, outdated or failed.
  const guarded = async <T,>(run: (check: () => void) => Promise<T>): Promise<T | null> => {
    if (busyRef.current) return null;
    busyRef.current = true;
    setBusyState(true);
    const started = epoch.current;
    const check = () => {
      if (!alive.current || epoch.current !== started) throw new Outdated();
    };
    try {
      const result = await run(check);
      check();
      return result;
    } catch (e) {
      if (!(e instanceof Outdated) && !(e instanceof NoChoice)) {
        console.error('❌ Screen action failed:', e);
        if (alive.current) failureToast(e);
      }
      return null;
    } finally {
      busyRef.current = false;
      if (alive.current) setBusyState(false);
    }
  };

  // The chosen display; with none chosen and several listed the user is asked to choose. With none
  // listed the native side answers for its default display (or fails, which the toast reports).
  const choiceRule = (): number | undefined => {
    const id = chosen.current;
    if (id !== null) return id;
    if (monitorsRef.current.length < 2) return undefined;
    {
      setMonitorAttention((a) => ({ count: a.count + 1, active: true }));
      if (attentionTimer.current) clearTimeout(attentionTimer.current);
      attentionTimer.current = setTimeout(() => setMonitorAttention((a) => ({ ...a, active: false })), ATTENTION_MS);
      toastRef.current.warning(tRef.current('context', 'screen_choose_first', 'Choose a screen first.'));
    }
    throw new NoChoice();
  };

  const permissionRule = async (check: () => void) => {
    const state = await permissionsApi.getStatus();
    check();
    if (state.screen === 'granted') return;
    const granted = await permissionsApi.requestScreenCapture();
    check();
    if (!granted) throw new Error(PERMISSION_REQUIRED);
  };

  const captureForMessage = useCallback(
    (): Promise<ScreenCapture | null> =>
      guarded(async (check) => {
        await refreshMonitors(true);
        check();
        const id = choiceRule();
        await permissionRule(check);
        const frame = await screenCaptureApi.captureChatFrame(id, CAPTURE_MAX_AGE_MS);
        check();
        const image = await screenCaptureApi.watchImage(frame.id);
        check();
        await screenCaptureApi.startWatch(id);
        check();
        applyStatus({ ...statusRef.current, active: true, error: null });
        setManual(frame);
        return { image, capturedAt: frame.capturedAt };
      }),
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [],
  );

  const readStatus = async (check: () => void) => {
    const s = await screenCaptureApi.watchStatus();
    check();
    applyStatus({ active: !!s.active, frames: Array.isArray(s.frames) ? s.frames : [], error: s.error ?? null });
  };

  const toggle = useCallback(
    () =>
      guarded(async (check) => {
        setManual(null);
        if (statusRef.current.active) await screenCaptureApi.stopWatch();
        else {
          await refreshMonitors(true);
          check();
          const id = choiceRule();
          await permissionRule(check);
          await screenCaptureApi.startWatch(id);
        }
        check();
        await readStatus(check);
      }),
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [],
  );

  const clear = useCallback(async () => {
    reset();
    try {
      await screenCaptureApi.stopWatch();
    } catch (e) {
      failureToast(e);
      throw e;
    }
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const selectMonitor = useCallback(
    async (id: number) => {
      if (busyRef.current) return;
      await clear().catch(logFailure('❌ the previous capture was not cleared'));
      setChosen(id);
    },
    [clear],
  );

  // Page start: the displays; the window hidden resets the screen state (native code stops
  // following then); the status polled every second.
  const add = useSubscriptions();
  useEffect(() => {
    alive.current = true;
    void refreshMonitors(true);
    add(
      windowApi.onWindowVisibilityChanged((v) => {
        if (v?.window === 'input' && v.visible === false) reset();
      }),
    );
    let polling = false;
    const poll = async () => {
      if (polling) return;
      polling = true;
      const started = epoch.current;
      try {
        const s: ScreenWatchStatus = await screenCaptureApi.watchStatus();
        if (alive.current && epoch.current === started) applyStatus({ active: !!s.active, frames: Array.isArray(s.frames) ? s.frames : [], error: s.error ?? null });
      } catch (e) {
        console.error('❌ Screen watch status failed:', e);
        screenCaptureApi.stopWatch().catch(logFailure('❌ stop_screen_watch failed'));
        if (alive.current && epoch.current === started) applyStatus({ active: false, frames: [], error: STATUS_FAILED });
      } finally {
        polling = false;
      }
    };
    void poll();
    const timer = setInterval(() => void poll(), POLL_MS);
    return () => {
      alive.current = false;
      epoch.current += 1;
      clearInterval(timer);
      if (attentionTimer.current) clearTimeout(attentionTimer.current);
      screenCaptureApi.stopWatch().catch(logFailure('❌ stop_screen_watch failed'));
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [add]);

  return { monitors, monitorId, monitorAttention, status, busy, manualReference, refreshMonitors, selectMonitor, clear, toggle, captureForMessage, following: status.active, busyRef, manualRef: manual, statusRef };
}
