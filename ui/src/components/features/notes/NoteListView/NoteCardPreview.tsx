// A note as a card: title, status, a faded preview of its body, date, tags and the detach button.
import { ExternalLink, Loader2, Star } from 'lucide-react';
import type { Folder, Note } from '../../../../bridge/commands';
import { RichTextViewer } from '../../../richtext/RichTextViewer';
import { cardDate, cleanTitle, tagNames } from '../noteList';
import { NoteMenu, type NoteActions } from '../NoteMenu';
import { NoteStatusBadge } from '../NoteStatusBadge';
import type { Translate } from '../types';
import { openUnlessButton, startNoteDrag } from './NoteCard';

// A transcript is plain text: each line its own paragraph, as text.
function TranscriptPreview({ text }: { text: string }) {
  return (
    <div className="transcript-preview">
      {text
        .split('\n')
        .slice(0, 12)
        .map((line, i) => (
          <p key={i}>{line}</p>
        ))}
    </div>
  );
}

export function NoteCardPreview({ t, note, folders, actions, onOpen }: { t: Translate; note: Note; folders: Folder[]; actions: NoteActions; onOpen: (note: Note) => void }) {
  const automatic = note.noteType === 'automatic';
  const tags = note.noteType === 'manual' ? tagNames(note.tags) : [];
  const content = (note.content ?? '').trim();
  const transcript = (note.transcript ?? '').trim();
  let body;
  if (automatic && note.status === 'generating')
    body = (
      <div className="note-generating">
        <Loader2 size={14} className="spin" /> {t('notes', 'generating_note', 'Generating your note...')}
        <span className="skeleton" />
        <span className="skeleton" />
        <span className="skeleton" />
      </div>
    );
  else if (content) body = <RichTextViewer html={note.content} sourceRefLabel={t('notes', 'view_passage', 'View passage')} />;
  else if (transcript) body = <TranscriptPreview text={transcript} />;
  else body = <p className="note-no-preview">{t('notes', 'no_preview', 'No preview available')}</p>;
  return (
    <article className="note-card" draggable onDragStart={(e) => startNoteDrag(e, note)} onClick={(e) => openUnlessButton(e, () => onOpen(note))} data-note-id={note.id}>
      <header className="note-card-head">
        <span className="note-title">{cleanTitle(note.title)}</span>
        {note.favorite && <Star size={12} className="note-star" aria-hidden="true" />}
        {automatic && note.status !== 'ready' && <NoteStatusBadge t={t} status={note.status} />}
        <NoteMenu t={t} note={note} folders={folders} actions={actions} withDetach={false} />
      </header>
      <div className="note-card-body">{body}</div>
      <footer className="note-card-foot">
        <span className="note-date">{cardDate(note.createdAt)}</span>
        {tags.slice(0, 2).map((tag) => (
          <span key={tag} className="note-tag-badge">
            #{tag}
          </span>
        ))}
        {tags.length > 2 && <span className="note-tag-badge">+{tags.length - 2}</span>}
        <button type="button" className="icon-button" data-tooltip={t('notes', 'detach_tooltip', 'Detach this note in a separate window')} aria-label={t('notes', 'detach_tooltip', 'Detach this note in a separate window')} onClick={() => actions.onDetach(note)}>
          <ExternalLink size={14} />
        </button>
      </footer>
    </article>
  );
}
