// Voice following of one shown answer: whether the native side offers it for the answer's language,
// and at most one follow at a time (off → starting → active → off or error). A follow stops when the
// request, the tokens, the language or the eligibility change, and when the answer view goes away;
// a new follow waits until the previous one has stopped.
import { useCallback, useEffect, useRef, useState } from 'react';
import { permissionsApi } from '../../bridge/api/permissions';
import { readingFollowApi } from '../../bridge/api/reading_follow';
import type { ReadingFollowUpdate } from '../../bridge/types';

export type FollowStatus = 'off' | 'starting' | 'active' | 'error';

export interface ReadingFollowInput {
  requestId: string | null;
  tokens: readonly string[];
  language: string | null;
  eligible: boolean;
}

export interface ReadingFollow {
  available: boolean;
  status: FollowStatus;
  index: number | null;
  visited: number[];
  running: boolean;
  start: () => void;
  stop: () => void;
}

interface Follow {
  id: string;
  cancelled: boolean;
  started: boolean;
  through: number;
  unsubscribe: (() => void) | null;
  // Settles once the start has gone as far as it will.
  settled: Promise<void>;
  // Settles once the follow has stopped (its stop command answered or skipped).
  stopped: Promise<void> | null;
}

export function useReadingFollow({ requestId, tokens, language, eligible }: ReadingFollowInput): ReadingFollow {
  const [availability, setAvailability] = useState<{ language: string; available: boolean } | null>(null);
  const [status, setStatus] = useState<FollowStatus>('off');
  const [index, setIndex] = useState<number | null>(null);
  const [visited, setVisited] = useState<number[]>([]);
  const current = useRef<Follow | null>(null);
  const lastStop = useRef<Promise<void>>(Promise.resolve());
  const asked = useRef<string | null>(null);

  // Availability for the current language; only the answer for the last language asked counts.
  useEffect(() => {
    asked.current = language;
    if (!language) return;
    readingFollowApi.available(language).then(
      (available) => {
        if (asked.current === language) setAvailability({ language, available: available === true });
      },
      (e) => {
        console.error('❌ reading_follow_available failed', e);
        if (asked.current === language) setAvailability({ language, available: false });
      },
    );
  }, [requestId, language]);
  const available = !!language && availability?.language === language && availability.available;

  const stopFollow = useCallback((next: FollowStatus = 'off') => {
    const f = current.current;
    if (f) {
      current.current = null;
      f.cancelled = true;
      f.unsubscribe?.();
      f.unsubscribe = null;
      f.stopped = f.settled.then(async () => {
        if (!f.started) return;
        await readingFollowApi.stop(f.id).catch((e) => console.error('❌ stop_reading_follow failed', e));
      });
      lastStop.current = f.stopped;
    }
    setStatus(next);
    setIndex(null);
    setVisited([]);
  }, []);

  const tokenCount = tokens.length;
  const start = useCallback(() => {
    if (!available || !eligible || !requestId || !language || tokenCount === 0 || current.current) return;
    const cues = [...tokens];
    let settle!: () => void;
    const f: Follow = { id: crypto.randomUUID(), cancelled: false, started: false, through: -1, unsubscribe: null, settled: new Promise((r) => (settle = r)), stopped: null };
    current.current = f;
    setStatus('starting');
    setIndex(null);
    setVisited([]);
    const fail = (e: unknown) => {
      console.error('❌ voice following failed', e);
      if (current.current === f) stopFollow('error');
    };
    const onUpdate = (u: ReadingFollowUpdate) => {
      if (!u || u.followId !== f.id || f.cancelled) return;
      if (u.kind === 'ready') setStatus('active');
      else if (u.kind === 'progress') {
        const i = u.index;
        if (typeof i !== 'number' || !Number.isInteger(i) || i <= f.through || i >= cues.length) return;
        f.through = i;
        setIndex(i);
        setVisited(Array.isArray(u.visited) ? u.visited.filter((v) => Number.isInteger(v) && v >= 0 && v < cues.length) : []);
      } else if (u.kind === 'error' || u.kind === 'stopped') stopFollow(u.kind === 'error' ? 'error' : 'off');
    };
    void (async () => {
      try {
        await lastStop.current;
        if (f.cancelled) return;
        const unlisten = await readingFollowApi.onUpdate(onUpdate);
        if (f.cancelled) {
          unlisten();
          return;
        }
        f.unsubscribe = unlisten;
        const mic = await permissionsApi.requestMicrophone();
        if (!mic.granted) throw new Error('microphone_unavailable');
        if (f.cancelled) return;
        await readingFollowApi.start(f.id, requestId, cues, 'words', language);
        f.started = true;
      } catch (e) {
        fail(e);
      } finally {
        settle();
      }
    })();
  }, [available, eligible, requestId, language, tokens, tokenCount, stopFollow]);

  // What a running follow depends on: any change stops it.
  const tokensKey = tokens.join('\u0000');
  useEffect(() => () => {
    if (current.current) stopFollow();
  }, [requestId, tokensKey, language, eligible, stopFollow]);

  const running = status === 'starting' || status === 'active';
  return { available, status, index, visited, running, start, stop: () => stopFollow() };
}
