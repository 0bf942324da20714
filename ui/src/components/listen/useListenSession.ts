// Starting and stopping a listen session. A start runs its steps in order and gives up at the first
// refusal, releasing what it had opened; a stop or a disconnect during a start makes the start undo
// itself (the session counter). The session token lives only in a local of the start.
import { useCallback, useEffect, useRef, useState } from 'react';
import { appInfoApi } from '../../bridge/api/app_info';
import { authApi } from '../../bridge/api/auth';
import { permissionsApi } from '../../bridge/api/permissions';
import { realtimeApi } from '../../bridge/api/realtime';
import { emit } from '../../bridge/transport';
import { useSubscriptions } from '../../bridge/use_subscriptions';
import { micPcmCapture, type PcmCapture } from './micPcmCapture';
import { pageCapturesMicrophone } from './modes';
import { pcmLevel, pcmToBase64 } from './pcm';
import { logFailure } from '../../lib/logger';

export const MAX_SENDS_IN_FLIGHT = 4;
export const LONG_TOAST_MS = 9_000;
// The native start's answer when a stop arrived while it was connecting: the end that was asked for.
export const STOPPED_DURING_START = 'session_stopped';
const AUTH_FAILURE = /unauthorized|auth|not authenticated|forbidden|permission denied/i;

export type Translate = (section: string, key: string, fallback: string) => string;

export interface ToastAction {
  label: string;
  onClick: () => void;
}

export interface SessionToasts {
  success?(message: string, duration?: number): void;
  error(message: string, duration?: number, action?: ToastAction): void;
  warning(message: string, duration?: number, action?: ToastAction): void;
}

export interface ListenSessionServices {
  t: Translate;
  toast: SessionToasts;
  track: (name: string, properties?: Record<string, unknown>) => void;
  describeStartError: (text: string) => string;
  describeAnswerError?: (text: string) => string;
  // The web view's microphone; tests give a fake device.
  openMicrophone?: (constraints: MediaStreamConstraints) => Promise<MediaStream>;
}

export interface UseListenSessionOptions {
  audioSource: string;
  services: ListenSessionServices;
  beforeStart?: () => unknown;
  setIsListening: (listening: boolean) => void;
  onStarted?: () => void;
  onStopped?: () => void;
}

const textOf = (e: unknown) => (typeof e === 'string' ? e : e instanceof Error ? e.message : String(e));

const defaultOpenMicrophone = (constraints: MediaStreamConstraints) => {
  const media = globalThis.navigator?.mediaDevices;
  if (!media?.getUserMedia) return Promise.reject(new Error('navigator.mediaDevices is not available'));
  return media.getUserMedia(constraints);
};

const releaseStream = (stream: MediaStream | null) => {
  for (const track of stream?.getTracks() ?? []) track.stop();
};

let platformOnce: Promise<string> | null = null;
// The platform text once per page; an unanswered query counts as no platform (page-side capture).
export function pagePlatform(): Promise<string> {
  if (!platformOnce) platformOnce = appInfoApi.getPlatform().catch(() => '');
  return platformOnce;
}
export function forgetPagePlatform(): void {
  platformOnce = null;
}

export function useListenSession({ audioSource, services, beforeStart, setIsListening, onStarted, onStopped }: UseListenSessionOptions) {
  const [isStarting, setIsStarting] = useState(false);
  const starting = useRef(false);
  const counter = useRef(0);
  const capture = useRef<PcmCapture | null>(null);
  const inFlight = useRef(0);
  const latest = useRef({ audioSource, services, beforeStart, setIsListening, onStarted, onStopped });
  latest.current = { audioSource, services, beforeStart, setIsListening, onStarted, onStopped };
  const add = useSubscriptions();

  const stopCapture = useCallback(() => {
    const c = capture.current;
    capture.current = null;
    c?.stop();
  }, []);

  const stopListening = useCallback(() => {
    counter.current += 1;
    stopCapture();
    latest.current.setIsListening(false);
    realtimeApi.stopSession().catch((e) => console.debug('realtimeApi.stopSession failed', e));
    inFlight.current = 0;
    latest.current.onStopped?.();
  }, [stopCapture]);

  const stopRef = useRef(stopListening);
  stopRef.current = stopListening;

  useEffect(() => {
    add(
      realtimeApi.onDisconnected(() => {
        counter.current += 1;
        stopCapture();
      }),
    );
    // The page's capture ends with the page; the native session goes on.
    return () => stopCapture();
  }, [add, stopCapture]);

  const startListening = useCallback(async () => {
    if (starting.current) return;
    starting.current = true;
    setIsStarting(true);
    const session = counter.current;
    const { services: s, audioSource: source } = latest.current;
    const { t, toast, track } = s;
    const refuse = (stage: string) => track('listen.session_start_failed', { stage, audioSource: source });
    let stream: MediaStream | null = null;
    let started: PcmCapture | null = null;
    let captureEnded = false;
    try {
      await latest.current.beforeStart?.();

      try {
        const status = await permissionsApi.getMicrophoneStatus();
        if (status === 'denied') {
          refuse('mic_permission');
          toast.warning(
            t('errors', 'listen_mic_permission_required', 'Microphone access is required. Enable Vrix in System Settings > Privacy & Security > Microphone, then retry.'),
            LONG_TOAST_MS,
            {
              label: t('errors', 'listen_mic_permission_open_settings', 'Open Settings'),
              onClick: () => void permissionsApi.openSettings('microphone').catch((e) => console.error('❌ open_settings_pane failed', e)),
            },
          );
          return;
        }
        if (status !== 'granted') await permissionsApi.requestMicrophone();
      } catch (e) {
        console.error('❌ Microphone permission check failed', e);
      }

      const pageCapture = source !== 'system' && pageCapturesMicrophone(await pagePlatform());
      if (pageCapture) {
        try {
          stream = await (s.openMicrophone ?? defaultOpenMicrophone)({
            audio: { echoCancellation: true, noiseSuppression: true, autoGainControl: true, channelCount: 1, sampleRate: 16_000 },
          });
        } catch (e) {
          console.error('❌ Microphone access failed', e);
          refuse('mic_access');
          toast.error(t('errors', 'listen_mic_access_failed', 'Unable to access microphone. Check microphone permission and try again.'));
          return;
        }
      }

      let token: string | null = null;
      try {
        token = (await authApi.getAuthState())?.token ?? null;
      } catch (e) {
        console.error('❌ get_auth_state failed', e);
      }
      if (!token) {
        releaseStream(stream);
        stream = null;
        toast.error(t('errors', 'listen_signin_required', 'You need to be signed in before using Listen.'));
        return;
      }

      let capturing: Promise<PcmCapture | null> | null = null;
      if (pageCapture && stream) {
        const onEnd = () => {
          if (captureEnded) return;
          captureEnded = true;
          stopRef.current();
          toast.error(
            t('errors', 'listen_mic_capture_died', 'Microphone capture stopped unexpectedly. Please restart Listen — if this keeps happening, check your microphone in System Settings.'),
            LONG_TOAST_MS,
          );
        };
        const onChunk = (pcm: Uint8Array) => {
          const level = pcmLevel(pcm);
          // The level meter is a display only, and the next chunk sends a fresh level.
          void emit('realtime:mic-level', level).catch(() => {});
          if (inFlight.current >= MAX_SENDS_IN_FLIGHT) return;
          inFlight.current += 1;
          realtimeApi
            .sendAudioChunk(pcmToBase64(pcm))
            .catch((e) => console.error('❌ send_audio_chunk failed', e))
            .finally(() => {
              inFlight.current = Math.max(0, inFlight.current - 1);
            });
        };
        capturing = micPcmCapture(stream, onChunk, onEnd).catch((e) => {
          console.error('❌ Page capture failed', e);
          return null;
        });
      }

      try {
        await realtimeApi.startSession(token, undefined, source);
      } catch (e) {
        const text = textOf(e);
        void capturing?.then((c) => c?.stop());
        releaseStream(stream);
        stream = null;
        if (text === STOPPED_DURING_START) return;
        refuse('start_session');
        const action =
          text === 'system_audio_start_failed'
            ? {
                label: t('errors', 'listen_mic_permission_open_settings', 'Open Settings'),
                onClick: () => void permissionsApi.openSettings('screen').catch((err) => console.error('❌ open_settings_pane failed', err)),
              }
            : undefined;
        toast.error(s.describeStartError(text), LONG_TOAST_MS, action);
        return;
      }

      if (capturing) {
        started = await capturing;
        if (!started) {
          releaseStream(stream);
          stream = null;
          realtimeApi.stopSession().catch(logFailure('❌ stop_realtime_session failed'));
          refuse('capture_init');
          toast.error(t('errors', 'listen_engine_init_failed', 'Failed to initialize listening engine. Please retry.'));
          return;
        }
        capture.current = started;
      }

      if (captureEnded || counter.current !== session) {
        stopRef.current();
        return;
      }
      latest.current.setIsListening(true);
      latest.current.onStarted?.();
      track('listen.session_started', { audioSource: source });
    } catch (e) {
      const text = textOf(e);
      console.error('❌ Listen start failed', e);
      if (started) started.stop();
      releaseStream(stream);
      toast.error(
        AUTH_FAILURE.test(text)
          ? t('errors', 'listen_signin_required', 'You need to be signed in before using Listen.')
          : t('errors', 'listen_start_generic_failure', 'Failed to start Listen. Please try again.'),
      );
    } finally {
      starting.current = false;
      setIsStarting(false);
    }
  }, []);

  return { startListening, stopListening, isStarting };
}
