// The window's store of the session's questions: the list read at mount and after every connect,
// kept current by the request events, and which request is shown (the live one, or a pinned one).
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { realtimeApi } from '../../bridge/api/realtime';
import type { ListenRequest } from '../../bridge/commands';
import { useSubscriptions } from '../../bridge/use_subscriptions';
import { mergeRequests, shownRequest } from './requests';

export interface ListenRequests {
  requests: ListenRequest[];
  selected: ListenRequest | null;
  following: boolean;
  error: string | null;
  select: (id: string) => void;
  follow: () => void;
  addAndSelect: (record: ListenRequest) => void;
}

export function useListenRequests(): ListenRequests {
  const [requests, setRequests] = useState<ListenRequest[]>([]);
  const [selectedId, setSelectedId] = useState<string | null>(null);
  const [following, setFollowing] = useState(true);
  const [error, setError] = useState<string | null>(null);
  // A list read answers for the connect it was started after; a later connect makes it stale.
  const epoch = useRef(0);
  const add = useSubscriptions();

  const merge = useCallback((incoming: unknown) => {
    if (Array.isArray(incoming)) setRequests((list) => mergeRequests(list, incoming));
  }, []);

  const read = useCallback(() => {
    const mine = epoch.current;
    realtimeApi
      .getRequests()
      .then((list) => {
        if (epoch.current === mine) merge(list);
      })
      .catch((e) => console.error('❌ get_listen_requests failed', e));
  }, [merge]);

  useEffect(() => {
    add(
      realtimeApi.onConnected(() => {
        epoch.current += 1;
        setRequests([]);
        setSelectedId(null);
        setFollowing(true);
        setError(null);
        read();
      }),
    );
    add(realtimeApi.onRequests((list) => merge(list)));
    add(realtimeApi.onRequestUpdated((record) => merge([record])));
    add(realtimeApi.onAnswerError((text) => setError(String(text ?? ''))));
    add(realtimeApi.onAnswerStart(() => setError(null)));
    add(
      realtimeApi.onAnswerEnd((p) => {
        if (typeof p?.answer === 'string' && p.answer.trim() !== '') setError(null);
      }),
    );
    read();
  }, [add, merge, read]);

  const select = useCallback((id: string) => {
    setSelectedId(id);
    setFollowing(false);
  }, []);
  const follow = useCallback(() => setFollowing(true), []);
  const addAndSelect = useCallback(
    (record: ListenRequest) => {
      merge([record]);
      if (record && typeof record.id === 'string') select(record.id);
    },
    [merge, select],
  );

  const selected = useMemo(() => shownRequest(requests, following, selectedId), [requests, following, selectedId]);
  return { requests, selected, following, error, select, follow, addAndSelect };
}
