// Whether a listen session is connected, from the realtime events; every change (the first false
// included) goes to the Dock icon's listening animation.
import { useEffect, useState } from 'react';
import { dockPrefsApi } from '../bridge/api/desktop';
import { realtimeApi } from '../bridge/api/realtime';
import { useSubscriptions } from '../bridge/use_subscriptions';
import { logFailure } from '../lib/logger';

export function useRealtimeConnected(): boolean {
  const [connected, setConnected] = useState(false);
  const add = useSubscriptions();
  useEffect(() => {
    add(realtimeApi.onConnected(() => setConnected(true)));
    add(realtimeApi.onDisconnected(() => setConnected(false)));
  }, [add]);
  useEffect(() => {
    dockPrefsApi.setListening(connected).catch(logFailure('❌ the dock did not hear the listening state'));
  }, [connected]);
  return connected;
}
