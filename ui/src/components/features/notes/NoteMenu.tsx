// The "…" menu of a tile or card: favourite, detach (tiles), move to a folder, archive, delete.
import { MoreHorizontal } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import type { Folder, Note } from '../../../bridge/commands';
import { useEscapeLayer } from '../../../hooks/useEscapeLayer';
import type { Translate } from './types';

export interface NoteActions {
  onToggleFavorite: (note: Note) => void;
  onToggleArchive: (note: Note) => void;
  onDelete: (note: Note) => void;
  onDetach: (note: Note) => void;
  onMove: (note: Note, folderId: string | null) => void;
}

export function NoteMenu({ t, note, folders, actions, withDetach }: { t: Translate; note: Note; folders: Folder[]; actions: NoteActions; withDetach: boolean }) {
  const [open, setOpen] = useState(false);
  const [moving, setMoving] = useState(false);
  const root = useRef<HTMLDivElement>(null);
  const close = () => {
    setOpen(false);
    setMoving(false);
  };
  useEscapeLayer(close, open);
  useEffect(() => {
    if (!open) return undefined;
    const onDown = (e: MouseEvent) => {
      if (!root.current?.contains(e.target as Node)) close();
    };
    document.addEventListener('mousedown', onDown);
    return () => document.removeEventListener('mousedown', onDown);
  }, [open]);
  const act = (fn: () => void) => () => {
    close();
    fn();
  };
  return (
    <div className="note-menu" ref={root}>
      <button type="button" className="icon-button" data-tooltip={t('notes', 'more_actions', 'More actions')} aria-label={t('notes', 'more_actions', 'More actions')} aria-expanded={open} onClick={() => setOpen((o) => !o)}>
        <MoreHorizontal size={16} />
      </button>
      {open && (
        <div className="menu-popover" role="menu">
          {!moving ? (
            <>
              <button type="button" role="menuitem" onClick={act(() => actions.onToggleFavorite(note))}>
                {note.favorite ? t('notes', 'unfavorite', 'Remove from favorites') : t('notes', 'favorite', 'Add to favorites')}
              </button>
              {withDetach && (
                <button type="button" role="menuitem" onClick={act(() => actions.onDetach(note))}>
                  {t('notes', 'detach', 'Detach')}
                </button>
              )}
              <button type="button" role="menuitem" onClick={() => setMoving(true)}>
                {t('notes', 'move_to_folder', 'Move to folder…')}
              </button>
              <button type="button" role="menuitem" onClick={act(() => actions.onToggleArchive(note))}>
                {note.archived ? t('notes', 'unarchive', 'Unarchive') : t('notes', 'archive', 'Archive')}
              </button>
              <button type="button" role="menuitem" className="danger" onClick={act(() => actions.onDelete(note))}>
                {t('notes', 'delete', 'Delete')}
              </button>
            </>
          ) : (
            <>
              <button type="button" role="menuitemradio" aria-checked={!note.folderId} onClick={act(() => actions.onMove(note, null))}>
                {t('notes', 'no_folder', 'No folder')}
              </button>
              {folders.map((f) => (
                <button key={f.id} type="button" role="menuitemradio" aria-checked={note.folderId === f.id} onClick={act(() => actions.onMove(note, f.id))}>
                  {f.name}
                </button>
              ))}
            </>
          )}
        </div>
      )}
    </div>
  );
}
