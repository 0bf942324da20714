// The note view's type-label, date and time chips with their popovers.
import { Calendar, Clock, Tag } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { durationFromMinutes } from './noteExport';
import { localDateInput, localTimeInput, timeRange, withDate, withTime } from './noteLabel';
import { tileDate } from './noteList';
import { tagStore, type NoteTag } from './tagStore';
import type { Translate } from './types';
import { usePopover } from './usePopover';

export function TypeLabelChip({ t, label, fallback, onType, onCommit }: { t: Translate; label: string; fallback: string; onType: (text: string) => void; onCommit: (text: string) => void }) {
  const { open, setOpen, ref } = usePopover();
  const [text, setText] = useState(label);
  const [suggestions, setSuggestions] = useState<NoteTag[]>([]);
  const input = useRef<HTMLInputElement>(null);
  useEffect(() => {
    if (!open) return;
    setText(label);
    input.current?.focus();
  }, [open]); // eslint-disable-line react-hooks/exhaustive-deps
  useEffect(() => {
    if (open) setSuggestions(tagStore.searchTags(text).slice(0, 5));
  }, [open, text]);
  const commit = (value: string) => {
    onCommit(value.trim());
    setOpen(false);
  };
  return (
    <div className="chip-wrap" ref={ref}>
      <button type="button" className="note-chip" data-tooltip={t('notes', 'note_type', 'Note type')} onClick={() => setOpen(!open)}>
        <Tag size={12} /> {label || fallback}
      </button>
      {open && (
        <div className="menu-popover wide" role="dialog" aria-label={t('notes', 'note_type', 'Note type')}>
          <input
            ref={input}
            value={text}
            placeholder={fallback}
            aria-label={t('notes', 'note_type', 'Note type')}
            onChange={(e) => {
              setText(e.target.value);
              onType(e.target.value);
            }}
            onKeyDown={(e) => {
              if (e.key === 'Enter') commit(text);
            }}
            onBlur={(e) => {
              if (!ref.current?.contains(e.relatedTarget as Node)) commit(text);
            }}
          />
          {suggestions.map((s) => (
            <button key={s.id} type="button" onMouseDown={(e) => e.preventDefault()} onClick={() => commit(s.name)}>
              {s.name}
            </button>
          ))}
          {label && (
            <button type="button" onMouseDown={(e) => e.preventDefault()} onClick={() => commit('')}>
              {t('notes', 'reset_to_default', 'Reset to default')}
            </button>
          )}
        </div>
      )}
    </div>
  );
}

export function DateChip({ t, createdAt, onChange }: { t: Translate; createdAt: number; onChange: (ms: number) => void }) {
  const { open, setOpen, ref } = usePopover();
  return (
    <div className="chip-wrap" ref={ref}>
      <button type="button" className="note-chip" data-tooltip={t('notes', 'date', 'Date')} onClick={() => setOpen(!open)}>
        <Calendar size={12} /> {tileDate(createdAt)}
      </button>
      {open && (
        <div className="menu-popover" role="dialog" aria-label={t('notes', 'date', 'Date')}>
          <input type="date" aria-label={t('notes', 'date', 'Date')} value={localDateInput(createdAt)} onChange={(e) => onChange(withDate(createdAt, e.target.value))} />
        </div>
      )}
    </div>
  );
}

export function TimeChip({ t, createdAt, duration, onStart, onDuration }: { t: Translate; createdAt: number; duration: number; onStart: (ms: number) => void; onDuration: (seconds: number) => void }) {
  const { open, setOpen, ref } = usePopover();
  return (
    <div className="chip-wrap" ref={ref}>
      <button type="button" className="note-chip" data-tooltip={t('notes', 'time', 'Time')} onClick={() => setOpen(!open)}>
        <Clock size={12} /> {duration ? timeRange(createdAt, duration) : t('notes', 'add_time', 'Add time')}
      </button>
      {open && (
        <div className="menu-popover wide" role="dialog" aria-label={t('notes', 'time', 'Time')}>
          <label>
            {t('notes', 'start_time', 'Start')}
            <input type="time" value={localTimeInput(createdAt)} onChange={(e) => onStart(withTime(createdAt, e.target.value))} />
          </label>
          <label>
            {t('notes', 'duration_minutes', 'Duration (min)')}
            <input type="number" min={0} value={Math.round(duration / 60)} onChange={(e) => onDuration(durationFromMinutes(e.target.value))} />
          </label>
        </div>
      )}
    </div>
  );
}
