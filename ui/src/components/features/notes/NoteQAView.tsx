// The questions detected during the session and Vrix's answers; a record that does not read shows as text.
import { ChevronDown, ChevronRight } from 'lucide-react';
import { useMemo, useState } from 'react';
import { Markdown } from '../../ai-elements/markdown/Markdown';
import { parseNoteQa, type NoteQaEntry } from '../../listen/noteQA';
import type { Translate } from './types';

function Answer({ t, entry }: { t: Translate; entry: NoteQaEntry }) {
  return (
    <div className="qa-answer">
      <div className="qa-answer-label">
        {t('notes', 'qa_answer_from_vrix', 'Answer from Vrix')}
        {entry.interrupted && <span className="qa-badge">{t('notes', 'qa_interrupted', 'Interrupted')}</span>}
      </div>
      <Markdown text={entry.answer} />
    </div>
  );
}

function Section({ t, entry, initiallyOpen }: { t: Translate; entry: NoteQaEntry; initiallyOpen: boolean }) {
  const [open, setOpen] = useState(initiallyOpen);
  return (
    <section className="qa-entry">
      <button type="button" className="qa-question" aria-expanded={open} onClick={() => setOpen((o) => !o)}>
        {open ? <ChevronDown size={14} /> : <ChevronRight size={14} />} {entry.question}
      </button>
      {open && (
        <div className="qa-body">
          <Answer t={t} entry={entry} />
          {entry.followUps?.map((f, i) => (
            <div key={i} className="qa-follow-up">
              <div className="qa-follow-question">{f.question}</div>
              <Answer t={t} entry={f} />
            </div>
          ))}
        </div>
      )}
    </section>
  );
}

export function NoteQAView({ t, qa }: { t: Translate; qa: string }) {
  const entries = useMemo(() => parseNoteQa(qa), [qa]);
  if (!entries) return <pre className="qa-raw">{qa}</pre>;
  return (
    <div className="note-qa">
      {entries.map((entry, i) => (
        <Section key={i} t={t} entry={entry} initiallyOpen={i === 0} />
      ))}
    </div>
  );
}
