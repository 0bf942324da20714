// Saves a view's fields a while after the user's last change: opening saves nothing, each change
// restarts the wait, and closing the view with a change still waiting saves it at once.
import { useCallback, useEffect, useRef, useState } from 'react';
import { logFailure } from '../../../lib/logger';

export type SaveState = 'saving' | 'saved' | 'error';

export interface AutoSave {
  state: SaveState;
  // Sends a waiting change now (before the window closes, say); nothing when none waits.
  flush: () => Promise<void>;
}

export function useAutoSave(save: () => Promise<unknown>, watched: readonly unknown[], delay = 1000): AutoSave {
  const [state, setState] = useState<SaveState>('saved');
  const saveRef = useRef(save);
  saveRef.current = save;
  const pending = useRef(false);
  const round = useRef(0);
  const mounted = useRef(true);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const key = JSON.stringify(watched);
  // What was last seen: an effect run without a change (the first, or a remount) saves nothing.
  const seen = useRef(key);

  useEffect(() => {
    if (key === seen.current) return undefined;
    seen.current = key;
    pending.current = true;
    const mine = ++round.current;
    setState('saving');
    timer.current = setTimeout(() => {
      // In flight: closing the view now need not send it again.
      pending.current = false;
      saveRef.current().then(
        () => {
          if (!mounted.current || mine !== round.current) return;
          setState('saved');
        },
        () => {
          if (!mounted.current || mine !== round.current) return;
          pending.current = true;
          setState('error');
        },
      );
    }, delay);
    return () => clearTimeout(timer.current);
  }, [key, delay]);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
      if (pending.current) {
        pending.current = false;
        saveRef.current().catch(logFailure('❌ the last edits of a closed note were not saved'));
      }
    };
  }, []);

  const flush = useCallback(async () => {
    if (!pending.current) return;
    clearTimeout(timer.current);
    pending.current = false;
    round.current += 1;
    try {
      await saveRef.current();
      if (mounted.current) setState('saved');
    } catch {
      pending.current = true;
      if (mounted.current) setState('error');
    }
  }, []);

  return { state, flush };
}
