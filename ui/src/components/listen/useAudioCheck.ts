// The optional audio test: does sound arrive from the chosen source? Native for system audio and
// where the native side captures the microphone; otherwise in the page. One test at a time, polled
// every 150 ms, ended after 15 s, by the user, by a change of source or listening state, or a start.
import { useCallback, useEffect, useRef, useState } from 'react';
import { audioCheckApi } from '../../bridge/api/capture';
import { permissionsApi } from '../../bridge/api/permissions';
import type { AudioCheckStatus } from '../../bridge/types';
import { micPcmCapture, type PcmCapture } from './micPcmCapture';
import { pageCapturesMicrophone } from './modes';
import { pcmLevel } from './pcm';
import { pagePlatform } from './useListenSession';
import { logFailure } from '../../lib/logger';

export const AUDIO_CHECK_POLL_MS = 150;
export const AUDIO_CHECK_LIMIT_MS = 15_000;
export const DETECTION_LEVEL = 0.005;

export const IDLE_STATUS: AudioCheckStatus = { active: false, received: false, detected: false, level: 0, failed: false };

interface RunningTest {
  id: string;
  native: boolean;
  cancelled: boolean;
  timer: ReturnType<typeof setTimeout> | null;
  capture: PcmCapture | null;
  started: Promise<void>;
}

const newId = () => crypto.randomUUID();

export function useAudioCheck(source: 'system' | 'mic', listening: boolean, openMicrophone?: (c: MediaStreamConstraints) => Promise<MediaStream>) {
  const [status, setStatus] = useState<AudioCheckStatus>(IDLE_STATUS);
  const [starting, setStarting] = useState(false);
  const [attempted, setAttempted] = useState(false);
  const test = useRef<RunningTest | null>(null);
  const latest = useRef({ source, listening, openMicrophone });
  latest.current = { source, listening, openMicrophone };

  const stop = useCallback(async () => {
    const running = test.current;
    if (!running) return;
    running.cancelled = true;
    if (running.timer) clearTimeout(running.timer);
    running.timer = null;
    // Only to wait for the start: a failed start was reported where it was made.
    await running.started.catch(() => {});
    running.capture?.stop();
    running.capture = null;
    let failure: unknown = null;
    if (running.native) {
      try {
        await audioCheckApi.stop(running.id);
      } catch (e) {
        failure = e;
      }
    }
    if (test.current === running) {
      test.current = null;
      setStarting(false);
      setStatus((s) => ({ ...s, active: false, level: 0, failed: failure !== null ? true : s.failed }));
    }
    if (failure !== null) throw failure;
  }, []);

  const start = useCallback(async () => {
    if (latest.current.listening || test.current) return;
    const { source: src } = latest.current;
    // The test exists from the press on: a second press while the platform is still being asked
    // finds it, and a stop (or a session start) in that time cancels it before anything opens.
    let settle!: () => void;
    const running: RunningTest = { id: newId(), native: src === 'system', cancelled: false, timer: null, capture: null, started: new Promise<void>((r) => (settle = r)) };
    test.current = running;
    setAttempted(true);
    setStarting(true);
    setStatus(IDLE_STATUS);
    const current = () => test.current === running && !running.cancelled;
    const finish = () => {
      if (running.timer) clearTimeout(running.timer);
      running.timer = null;
      running.capture?.stop();
      running.capture = null;
      if (test.current === running) test.current = null;
      setStatus((s) => ({ ...s, active: false }));
      if (running.native) audioCheckApi.stop(running.id).catch(logFailure('❌ stop_audio_test failed'));
    };
    try {
      running.native = src === 'system' || !pageCapturesMicrophone(await pagePlatform());
      if (running.cancelled) return;
      if (src !== 'system') {
        const answer = await permissionsApi.requestMicrophone();
        if (!answer.granted) throw new Error('microphone_access_failed');
      }
      if (running.cancelled) return;
      if (running.native) {
        await audioCheckApi.start(running.id, src);
      } else {
        const open = latest.current.openMicrophone ?? ((c: MediaStreamConstraints) => navigator.mediaDevices.getUserMedia(c));
        let stream: MediaStream;
        try {
          stream = await open({ audio: { channelCount: 1, echoCancellation: false, noiseSuppression: false, autoGainControl: false } });
        } catch {
          throw new Error('microphone_capture_failed');
        }
        const capture = await micPcmCapture(stream, (pcm) => {
          if (!current()) return;
          const level = pcmLevel(pcm);
          setStatus((s) => ({ active: true, received: pcm.byteLength > 0, detected: s.detected || level >= DETECTION_LEVEL, level, failed: false }));
        });
        if (!capture) {
          for (const track of stream.getTracks()) track.stop();
          throw new Error('microphone_capture_failed');
        }
        running.capture = capture;
        if (running.cancelled) return;
      }
      setStatus((s) => ({ ...s, active: true }));
      const deadline = Date.now() + AUDIO_CHECK_LIMIT_MS;
      const poll = async () => {
        running.timer = null;
        if (!current()) return;
        if (Date.now() >= deadline) return finish();
        if (running.native) {
          try {
            const record = await audioCheckApi.status(running.id);
            if (!current()) return;
            setStatus(record);
            if (!record.active) return finish();
          } catch {
            if (!current()) return;
            setStatus((s) => ({ ...s, failed: true, active: false }));
            return finish();
          }
        }
        if (current()) running.timer = setTimeout(() => void poll(), AUDIO_CHECK_POLL_MS);
      };
      running.timer = setTimeout(() => void poll(), AUDIO_CHECK_POLL_MS);
    } catch (e) {
      console.error('❌ Audio test failed to start', e);
      setStatus((s) => ({ ...s, failed: true, active: false }));
      finish();
    } finally {
      settle();
      if (!running.cancelled) setStarting(false);
    }
  }, []);

  // A change of source or of the listening state ends the test and starts the display afresh.
  useEffect(() => {
    setStatus(IDLE_STATUS);
    setAttempted(false);
    void stop().catch(logFailure('❌ the audio test did not stop'));
  }, [source, listening, stop]);

  useEffect(() => () => void stop().catch(logFailure('❌ the audio test did not stop')), [stop]);

  return { status, starting, attempted, start, stop };
}
