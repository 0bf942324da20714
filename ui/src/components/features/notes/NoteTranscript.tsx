// The transcript of an automatic note, line by line with its speakers; one line may be highlighted.
import { useEffect, useMemo, useRef } from 'react';
import { parseTranscriptLines } from './noteTranscript';
import type { Translate } from './types';

export function NoteTranscript({ t, transcript, highlighted }: { t: Translate; transcript: string; highlighted: number | null }) {
  const lines = useMemo(() => parseTranscriptLines(transcript), [transcript]);
  const root = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (highlighted === null) return;
    const line = root.current?.querySelector(`[data-line="${highlighted}"]`);
    line?.scrollIntoView?.({ behavior: 'smooth', block: 'center' });
  }, [highlighted]);
  return (
    <div className="note-transcript" ref={root}>
      {lines.map((line) => (
        <div key={line.index} className={`transcript-line${line.turnStart && line.index > 0 ? ' turn-start' : ''}${line.speaker ? ` speaker-${line.speaker}` : ''}${highlighted === line.index ? ' is-highlighted' : ''}`} data-line={line.index}>
          {line.turnStart && line.speaker && (
            <div className="transcript-speaker">{line.speaker === 'user' ? t('listen', 'transcript_you', 'You') : t('listen', 'transcript_other', 'Other side')}</div>
          )}
          <div className="transcript-text">{line.text}</div>
        </div>
      ))}
    </div>
  );
}
