// The notes as tiles or cards, 30 at a time: 30 more as the list nears its bottom, and 30 more after
// each render while a tall window is not filled yet.
import { Loader2 } from 'lucide-react';
import { useLayoutEffect, useRef, useState, type ReactNode } from 'react';
import type { Folder, Note } from '../../../../bridge/commands';
import type { NoteActions } from '../NoteMenu';
import type { Translate, ViewMode } from '../types';
import { NoteCard } from './NoteCard';
import { NoteCardPreview } from './NoteCardPreview';

export const PAGE_SIZE = 30;
const NEAR_BOTTOM_PX = 400;

export interface NotesGridProps {
  t: Translate;
  notes: Note[];
  folders: Folder[];
  viewMode: ViewMode;
  isLoading: boolean;
  loadError: string | null;
  empty: ReactNode;
  actions: NoteActions;
  onOpen: (note: Note) => void;
  onRetry: () => void;
}

export function NotesGrid({ t, notes, folders, viewMode, isLoading, loadError, empty, actions, onOpen, onRetry }: NotesGridProps) {
  const [count, setCount] = useState(PAGE_SIZE);
  const [shownFor, setShownFor] = useState(notes);
  const scroller = useRef<HTMLDivElement>(null);
  // A new filtered list starts again at the first page.
  let shown = count;
  if (shownFor !== notes) {
    setShownFor(notes);
    setCount(PAGE_SIZE);
    shown = PAGE_SIZE;
  }
  const more = () => setCount((c) => Math.min(c + PAGE_SIZE, Math.max(notes.length, PAGE_SIZE)));

  useLayoutEffect(() => {
    const el = scroller.current;
    if (!el || shown >= notes.length) return;
    if (el.clientHeight > 0 && el.scrollHeight <= el.clientHeight) more();
  });

  let body: ReactNode;
  if (isLoading && notes.length === 0 && !loadError)
    body = (
      <div className="notes-loading" role="status">
        <Loader2 className="spin" size={18} /> {t('notes', 'loading', 'Loading notes...')}
      </div>
    );
  else if (loadError && notes.length === 0)
    body = (
      <div className="empty-state" role="alert">
        <h3 className="empty-state-title">{t('notes', 'loading_error', 'Unable to load notes')}</h3>
        <p className="empty-state-text">{loadError}</p>
        <button type="button" className="notes-button" onClick={onRetry}>
          {t('notes', 'retry_loading', 'Retry')}
        </button>
      </div>
    );
  else if (notes.length === 0) body = empty;
  else
    body = (
      <div className={viewMode === 'tiles' ? 'notes-tiles' : 'notes-cards'}>
        {notes.slice(0, shown).map((note) =>
          viewMode === 'tiles' ? (
            <NoteCard key={note.id} t={t} note={note} folders={folders} actions={actions} onOpen={onOpen} />
          ) : (
            <NoteCardPreview key={note.id} t={t} note={note} folders={folders} actions={actions} onOpen={onOpen} />
          ),
        )}
      </div>
    );

  return (
    <div
      className="notes-grid"
      ref={scroller}
      data-shown={Math.min(shown, notes.length)}
      onScroll={(e) => {
        const el = e.currentTarget;
        if (shown < notes.length && el.scrollHeight - el.scrollTop - el.clientHeight <= NEAR_BOTTOM_PX) more();
      }}
    >
      {body}
    </div>
  );
}
