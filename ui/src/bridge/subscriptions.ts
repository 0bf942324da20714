// Subscription discipline of the pages: a component collects the subscriptions it makes and, when it
// goes away, removes every listener, including those whose registration completes only afterwards.
import type { UnlistenFn } from './transport';

export interface Subscriptions {
  add(subscription: Promise<UnlistenFn>): void;
  dispose(): void;
}

export function createSubscriptions(onError: (e: unknown) => void = () => {}): Subscriptions {
  const active = new Set<UnlistenFn>();
  let gone = false;
  return {
    add(subscription) {
      subscription.then(
        (unlisten) => {
          if (gone) unlisten();
          else active.add(unlisten);
        },
        // A failed subscription never breaks the component.
        onError,
      );
    },
    dispose() {
      gone = true;
      for (const unlisten of active) unlisten();
      active.clear();
    },
  };
}

// Races `promise` against a timer that is always cleared; on expiry rejects with "Operation timed out".
export function withTimeout<T>(promise: Promise<T>, milliseconds: number): Promise<T> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const expiry = new Promise<never>((_, reject) => {
    timer = setTimeout(() => reject(new Error('Operation timed out')), milliseconds);
  });
  return Promise.race([promise, expiry]).finally(() => clearTimeout(timer));
}
