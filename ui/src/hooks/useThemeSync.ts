import { useEffect } from 'react';
import { listen } from '../bridge/transport';
import { useSubscriptions } from '../bridge/use_subscriptions';
import { THEME_SYNC_EVENT, themeStore } from '../stores/theme';

// Adopts the theme another window broadcasts (never our own, never an older one than seen).
export function useThemeSync(): void {
  const add = useSubscriptions();
  useEffect(() => {
    add(listen(THEME_SYNC_EVENT, (m) => void themeStore.getState().receiveThemeSync(m.payload)));
  }, [add]);
}
