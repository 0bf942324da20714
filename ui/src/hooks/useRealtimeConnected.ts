// Whether a listen session is connected, from the realtime events; every change (the first false
// included) goes to the Dock icon's listening animation.
import { useEffect, useState } from 'react';
import { dockPrefsApi } from '../bridge/api/desktop';
import { realtimeApi } from '../bridge/api/realtime';
import { useSubscriptions } from '../bridge/use_subscriptions';

export function useRealtimeConnected(): boolean {
  const [connected, setConnected] = useState(false);
  const add = useSubscriptions();
  useEffect(() => {
    add(realtimeApi.onConnected(() => setConnected(true)));
    add(realtimeApi.onDisconnected(() => setConnected(false)));
  }, [add]);
  useEffect(() => {
    dockPrefsApi.setListening(connected).catch(() => {});
  }, [connected]);
  return connected;
}
