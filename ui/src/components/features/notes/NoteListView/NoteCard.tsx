// A note as a tile: icon, title, date.
import { FileText, Loader2, Star } from 'lucide-react';
import type { DragEvent, MouseEvent } from 'react';
import type { Folder, Note } from '../../../../bridge/commands';
import { cleanTitle, tileDate } from '../noteList';
import { NoteMenu, type NoteActions } from '../NoteMenu';
import type { Translate } from '../types';

export function startNoteDrag(e: DragEvent, note: Note) {
  e.dataTransfer.setData('text/plain', note.id);
  e.dataTransfer.effectAllowed = 'move';
}

// A click on the item opens it, a click on one of its buttons does not.
export function openUnlessButton(e: MouseEvent, open: () => void) {
  if ((e.target as Element).closest('button, [role="menu"]')) return;
  open();
}

export function NoteCard({ t, note, folders, actions, onOpen }: { t: Translate; note: Note; folders: Folder[]; actions: NoteActions; onOpen: (note: Note) => void }) {
  const automatic = note.noteType === 'automatic';
  return (
    <article className="note-tile" draggable onDragStart={(e) => startNoteDrag(e, note)} onClick={(e) => openUnlessButton(e, () => onOpen(note))} data-note-id={note.id}>
      <FileText size={18} className="note-tile-icon" aria-hidden="true" />
      {note.favorite && <Star size={12} className="note-star" aria-hidden="true" />}
      {automatic && note.status === 'generating' && <Loader2 size={12} className="spin" aria-hidden="true" />}
      {automatic && note.status === 'error' && <span className="note-error-dot" data-tooltip={t('notes', 'status_error', 'Erreur')} />}
      <span className="note-title">{cleanTitle(note.title)}</span>
      <span className="note-date">{tileDate(note.createdAt)}</span>
      <NoteMenu t={t} note={note} folders={folders} actions={actions} withDetach />
    </article>
  );
}
