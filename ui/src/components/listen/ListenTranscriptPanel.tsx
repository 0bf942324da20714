// The live transcript side panel: what Vrix hears, by speaker, at a text size the user picks. It is
// mounted for the window's life so that it keeps collecting while another panel shows.
import { useEffect, useMemo, useRef, useState } from 'react';
import { realtimeApi } from '../../bridge/api/realtime';
import type { TranscriptItem } from '../../bridge/commands';
import { useSubscriptions } from '../../bridge/use_subscriptions';
import { useChatAutoScroll } from '../../hooks/useChatAutoScroll';
import { readStorage, writeStorage } from './modes';
import {
  groupTranscript,
  isTranscriptItem,
  mergeTranscriptItem,
  sourceOfAudio,
  TRANSCRIPT_FONT_SIZE_KEY,
  TRANSCRIPT_FONT_SIZES,
  transcriptFontSizeOf,
  type TranscriptEntry,
} from './transcript';
import type { Translate } from './useListenSession';

const clock = (ms: number) => new Date(ms).toLocaleTimeString(undefined, { hour: '2-digit', minute: '2-digit', second: '2-digit' });

export function ListenTranscriptPanel({ t, audioSource, listening, hidden, onClose }: { t: Translate; audioSource: string; listening: boolean; hidden: boolean; onClose: () => void }) {
  const [entries, setEntries] = useState<TranscriptEntry[]>([]);
  const [size, setSize] = useState(() => transcriptFontSizeOf(readStorage(TRANSCRIPT_FONT_SIZE_KEY)));
  const source = useRef(audioSource);
  source.current = audioSource;
  const add = useSubscriptions();

  useEffect(() => {
    const onItem = (item: TranscriptItem) => {
      if (isTranscriptItem(item)) setEntries((list) => mergeTranscriptItem(list, item, sourceOfAudio(source.current)));
    };
    add(realtimeApi.onConnected(() => setEntries([])));
    add(realtimeApi.onDisconnected(() => setEntries([])));
    add(realtimeApi.onTranscriptDelta(onItem));
    add(realtimeApi.onTranscriptFinal(onItem));
  }, [add]);

  const groups = useMemo(() => groupTranscript(entries, audioSource), [entries, audioSource]);
  const scrollRef = useRef<HTMLDivElement>(null);
  useChatAutoScroll({ scrollRef, content: groups.map((g) => g.text).join('\n'), count: groups.length, streaming: listening, enabled: !hidden });

  const at = TRANSCRIPT_FONT_SIZES.indexOf(size as (typeof TRANSCRIPT_FONT_SIZES)[number]);
  const step = (by: number) => {
    const next = TRANSCRIPT_FONT_SIZES[at + by];
    if (next === undefined) return;
    setSize(next);
    writeStorage(TRANSCRIPT_FONT_SIZE_KEY, String(next));
  };

  return (
    <aside className="listen-panel listen-transcript no-drag" hidden={hidden} aria-label={t('listen', 'transcript_title', 'Transcript')}>
      <header className="listen-panel-header listen-transcript-header">
        <h2>{t('listen', 'transcript_title', 'Transcript')}</h2>
        <div className="listen-transcript-size">
          <button type="button" data-tooltip={t('listen', 'transcript_size_down', 'Decrease text size')} aria-label={t('listen', 'transcript_size_down_label', 'Decrease transcript text size')} disabled={at <= 0} onClick={() => step(-1)}>
            −
          </button>
          <span>{size}</span>
          <button type="button" data-tooltip={t('listen', 'transcript_size_up', 'Increase text size')} aria-label={t('listen', 'transcript_size_up_label', 'Increase transcript text size')} disabled={at >= TRANSCRIPT_FONT_SIZES.length - 1} onClick={() => step(1)}>
            +
          </button>
        </div>
        <button type="button" className="listen-panel-close" aria-label={t('listen', 'transcript_close', 'Close transcript')} data-tooltip={t('listen', 'transcript_close', 'Close transcript')} onClick={onClose}>
          ×
        </button>
      </header>
      <div ref={scrollRef} className="listen-panel-body listen-transcript-body" role="log">
        {groups.length === 0 ? (
          listening ? (
            <span className="listen-dots" role="img" aria-label={t('listen', 'listening', 'Listening…')}>
              <span />
              <span />
              <span />
            </span>
          ) : (
            <p className="listen-panel-empty">{t('listen', 'empty_transcript_description', 'What Vrix hears will appear here.')}</p>
          )
        ) : (
          groups.map((g) => (
            <div key={g.id} className={`listen-transcript-entry is-${g.source}`} style={{ opacity: g.isFinal ? 1 : 0.65 }}>
              <div className="listen-transcript-meta">
                <span>{g.source === 'user' ? t('listen', 'transcript_you', 'You') : t('listen', 'transcript_other', 'Other side')}</span>
                <time>{clock(g.timestamp)}</time>
              </div>
              <p className="listen-transcript-text" style={{ fontSize: `${size}px` }}>
                {g.text}
              </p>
            </div>
          ))
        )}
      </div>
    </aside>
  );
}
