// The last screen analysis the session would use, with a way to remove it. Read when shown, when
// the editor asks again, and when a session applies its context, connects or ends; only the latest
// read counts.
import { useEffect, useRef, useState } from 'react';
import { realtimeApi } from '../../bridge/api/realtime';
import { useSubscriptions } from '../../bridge/use_subscriptions';
import type { Translate } from './useListenSession';

export interface ListenContextSourcesProps {
  t: Translate;
  refresh: number;
  onRemoveVision: () => Promise<void>;
}

export function ListenContextSources({ t, refresh, onRemoveVision }: ListenContextSourcesProps) {
  const [vision, setVision] = useState(false);
  const [removing, setRemoving] = useState(false);
  const [bump, setBump] = useState(0);
  const latest = useRef(0);
  const add = useSubscriptions();
  useEffect(() => {
    const again = () => setBump((n) => n + 1);
    add(realtimeApi.onContextApplied(again));
    add(realtimeApi.onConnected(again));
    add(realtimeApi.onDisconnected(again));
  }, [add]);
  useEffect(() => {
    const mine = ++latest.current;
    realtimeApi.getContextSources().then(
      (sources) => {
        if (mine !== latest.current) return;
        const screen = sources?.context?.screenContext;
        setVision(typeof screen === 'string' && screen.trim() !== '');
        setRemoving(false);
      },
      () => {},
    );
  }, [refresh, bump]);
  if (!vision) return null;
  return (
    <div className="listen-context-sources">
      <span>{t('listen', 'context.vision_source', 'Last Vision analysis')}</span>
      <button
        type="button"
        className="listen-button"
        disabled={removing}
        onClick={() => {
          setRemoving(true);
          void onRemoveVision().catch(() => setRemoving(false));
        }}
      >
        {removing ? t('listen', 'context.vision_pending', 'Removing Vision…') : t('listen', 'context.vision_remove', 'Remove Vision')}
      </button>
    </div>
  );
}
