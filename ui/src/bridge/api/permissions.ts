// Privacy permissions, and the microphone probe the pages fall back on: native code answers where it
// can; where the command cannot be called, the web view's own microphone access decides.
import { invoke } from '../transport';
import { checked } from './checked';
import { restart } from '../window';
import type { MicrophoneFailureReason, MicrophoneProbeResult, MicrophoneRequestResult, MicrophoneStatus, PermissionsStatus } from '../types';

export const MIC_GRANTED_ONCE_KEY = 'vrix:micPermissionGrantedOnce';
// A remembered probe outcome is reused for this long (unless the caller forces a probe).
export const PROBE_MEMO_MS = 15_000;
// A probe that has not settled by then (a prompt nobody answers, a hung device) counts as "unknown",
// so that callers waiting on the status are never stuck behind it.
export const PROBE_LIMIT_MS = 10_000;

const ERROR_REASONS: Record<string, MicrophoneFailureReason> = {
  NotFoundError: 'device-not-found',
  DevicesNotFoundError: 'device-not-found',
  NotReadableError: 'device-unavailable',
  TrackStartError: 'device-unavailable',
  AbortError: 'device-unavailable',
  NotAllowedError: 'permission-denied',
  PermissionDeniedError: 'permission-denied',
  SecurityError: 'permission-denied',
};

export function microphoneFailureReason(errorName: unknown): MicrophoneFailureReason {
  return (typeof errorName === 'string' && Object.hasOwn(ERROR_REASONS, errorName) && ERROR_REASONS[errorName]) || 'unknown';
}

function probeResultOf(reason: MicrophoneFailureReason): MicrophoneProbeResult {
  return reason === 'permission-denied' ? 'denied' : reason;
}

function errorMessage(e: unknown): string {
  if (e instanceof Error || (typeof e === 'object' && e !== null && 'message' in e)) return String((e as { message: unknown }).message);
  return String(e);
}

// What the probe reaches of the page; the defaults are the web view's own.
export interface PermissionsEnvironment {
  mediaDevices(): Pick<MediaDevices, 'getUserMedia'> | undefined;
  permissions(): Pick<Permissions, 'query'> | undefined;
  storage(): Pick<Storage, 'getItem' | 'setItem' | 'removeItem'> | undefined;
  now(): number;
}

const pageEnvironment: PermissionsEnvironment = {
  mediaDevices: () => globalThis.navigator?.mediaDevices,
  permissions: () => globalThis.navigator?.permissions,
  storage: () => {
    try {
      return globalThis.localStorage;
    } catch {
      return undefined;
    }
  },
  now: () => Date.now(),
};

export function createPermissionsApi(env: PermissionsEnvironment = pageEnvironment) {
  // The page-wide probe cache and the one probe in flight.
  let remembered: { at: number; result: MicrophoneProbeResult } | null = null;
  let inFlight: Promise<MicrophoneProbeResult> | null = null;

  const storage = {
    set: () => {
      try {
        env.storage()?.setItem(MIC_GRANTED_ONCE_KEY, 'true');
      } catch {
        // A full or unavailable storage only loses the hint for the next launch.
      }
    },
    remove: () => {
      try {
        env.storage()?.removeItem(MIC_GRANTED_ONCE_KEY);
      } catch {
        // as above
      }
    },
    grantedOnce: () => {
      try {
        return env.storage()?.getItem(MIC_GRANTED_ONCE_KEY) === 'true';
      } catch {
        return false;
      }
    },
  };

  const remember = (result: MicrophoneProbeResult) => {
    remembered = { at: env.now(), result };
  };

  // Opens an audio stream and closes it at once: the outcome says whether the page may use it.
  async function openAndClose(): Promise<void> {
    const media = env.mediaDevices();
    if (!media || typeof media.getUserMedia !== 'function') throw new Error('navigator.mediaDevices is not available');
    const stream = await media.getUserMedia({ audio: true });
    for (const track of stream.getTracks()) track.stop();
  }

  function settleProbe(outcome: MicrophoneProbeResult): MicrophoneProbeResult {
    if (outcome === 'granted') storage.set();
    if (outcome === 'denied') storage.remove();
    remember(outcome);
    return outcome;
  }

  function probe(): Promise<MicrophoneProbeResult> {
    if (inFlight) return inFlight;
    const attempt = openAndClose().then(
      (): MicrophoneProbeResult => 'granted',
      (e: unknown): MicrophoneProbeResult => probeResultOf(microphoneFailureReason((e as { name?: unknown } | null)?.name)),
    );
    const current: Promise<MicrophoneProbeResult> = new Promise((resolve) => {
      const timer = setTimeout(() => {
        // A late outcome is dropped; the stream it may still open is closed by openAndClose.
        if (inFlight === current) inFlight = null;
        resolve(settleProbe('unknown'));
      }, PROBE_LIMIT_MS);
      attempt.then((outcome) => {
        clearTimeout(timer);
        if (inFlight !== current) return;
        inFlight = null;
        resolve(settleProbe(outcome));
      });
    });
    inFlight = current;
    return current;
  }

  async function requestMicrophone(): Promise<MicrophoneRequestResult> {
    let answer: boolean;
    try {
      answer = await invoke<boolean>(...checked('request_microphone_access'));
    } catch {
      return requestInPage();
    }
    if (answer) {
      storage.set();
      remember('granted');
      return { granted: true };
    }
    storage.remove();
    remember('denied');
    return { granted: false, reason: 'permission-denied' };
  }

  async function requestInPage(): Promise<MicrophoneRequestResult> {
    try {
      await openAndClose();
    } catch (e) {
      const reason = microphoneFailureReason((e as { name?: unknown } | null)?.name);
      if (reason === 'permission-denied') {
        storage.remove();
        remember('denied');
      } else if (reason !== 'unknown') {
        remember(reason);
      }
      return { granted: false, reason, error: errorMessage(e) };
    }
    storage.set();
    remember('granted');
    return { granted: true };
  }

  async function getMicrophoneStatus({ forceProbe = false }: { forceProbe?: boolean } = {}): Promise<MicrophoneStatus> {
    try {
      const status = await invoke<MicrophoneStatus>(...checked('get_microphone_status'));
      if (status === 'granted') storage.set();
      if (status === 'denied') storage.remove();
      return status;
    } catch {
      // The command cannot be called: the web view decides.
    }
    let deniedByPage = false;
    try {
      const state = (await env.permissions()?.query({ name: 'microphone' as PermissionName }))?.state;
      if (state === 'granted') storage.set();
      if (state === 'denied') deniedByPage = true;
    } catch {
      // A failed permission query tells nothing.
    }
    if (!(forceProbe || deniedByPage || storage.grantedOnce())) return 'not-determined';
    if (!forceProbe && remembered && env.now() - remembered.at < PROBE_MEMO_MS) return remembered.result;
    return probe();
  }

  return {
    getStatus: () => invoke<PermissionsStatus>(...checked('get_permissions_status')),
    openSettings: (kind: 'microphone' | 'screen' | 'accessibility') => invoke<null>(...checked('open_settings_pane', { kind })),
    requestScreenCapture: () => invoke<boolean>(...checked('request_screen_capture_access')),
    requestMicrophone,
    getMicrophoneStatus,
    restart: () => restart(),
  };
}

export type PermissionsApi = ReturnType<typeof createPermissionsApi>;

export const permissionsApi = createPermissionsApi();
