// The languages the session listens for (empty: detected automatically), read once per window and
// after a retry, and written on every choice; saves never overlap.
import { useCallback, useEffect, useRef, useState } from 'react';
import { realtimeApi } from '../../bridge/api/realtime';

export interface SpokenLanguages {
  languages: string[];
  loaded: boolean;
  pending: boolean;
  error: boolean;
  choose: (language: string | null) => void;
  retry: () => void;
}

export function useSpokenLanguages(): SpokenLanguages {
  const [languages, setLanguages] = useState<string[]>([]);
  const [loaded, setLoaded] = useState(false);
  const [pending, setPending] = useState(true);
  const [error, setError] = useState(false);
  const [attempt, setAttempt] = useState(0);
  const busy = useRef(true);
  useEffect(() => {
    let gone = false;
    busy.current = true;
    setPending(true);
    realtimeApi
      .getListenContext()
      .then(
        (context) => {
          if (gone) return;
          const list = context?.spokenLanguages;
          setLanguages(Array.isArray(list) ? list.filter((l): l is string => typeof l === 'string') : []);
          setLoaded(true);
          setError(false);
        },
        (e) => {
          console.error('❌ get_listen_context failed', e);
          if (!gone) setError(true);
        },
      )
      .finally(() => {
        busy.current = false;
        if (!gone) setPending(false);
      });
    return () => {
      gone = true;
    };
  }, [attempt]);
  const current = useRef(languages);
  current.current = languages;
  const choose = useCallback(
    (language: string | null) => {
      if (!loaded || busy.current) return;
      const list = current.current;
      const next = language === null ? [] : list.includes(language) ? list.filter((l) => l !== language) : [...list, language];
      busy.current = true;
      setPending(true);
      setError(false);
      realtimeApi
        .updateListenContext({ spokenLanguages: next })
        .then(
          () => setLanguages(next),
          (e) => {
            console.error('❌ update_listen_context failed', e);
            setError(true);
          },
        )
        .finally(() => {
          busy.current = false;
          setPending(false);
        });
    },
    [loaded],
  );
  return { languages, loaded, pending, error, choose, retry: () => setAttempt((n) => n + 1) };
}
