// The Notes window's main area: the list, an opened note or the new-note form, and the delete flow.
import { useCallback, useEffect, useRef, useState } from 'react';
import { notesApi } from '../../../bridge/api/notes';
import type { Note } from '../../../bridge/commands';
import { useEscapeLayer } from '../../../hooks/useEscapeLayer';
import { useToast } from '../../../hooks/useToast';
import { DeleteNoteDialog } from './DeleteNoteDialog';
import { ImportNotesModal } from '../../layout/modals/ImportNotesModal';
import { NoteCreateView } from './NoteCreateView';
import { NoteDetailView } from './NoteDetailView';
import { FOCUS_SEARCH_EVENT } from './NoteListView/FiltersBar';
import { NotesListView } from './NoteListView/NotesListView';
import type { SidebarSelection, Translate } from './types';
import type { NotesData } from './useNotesData';
import { logFailure } from '../../../lib/logger';

type Mode = 'list' | 'detail' | 'create';

function typing(target: EventTarget | null): boolean {
  const el = target as HTMLElement | null;
  if (!el) return false;
  return el.tagName === 'INPUT' || el.tagName === 'TEXTAREA' || el.tagName === 'SELECT' || el.isContentEditable;
}

export function NotesPanel({ t, notesData, sidebarSelection, onSelectionChange }: { t: Translate; notesData: NotesData; sidebarSelection: SidebarSelection; onSelectionChange: (s: SidebarSelection) => void }) {
  const toast = useToast();
  const [mode, setMode] = useState<Mode>('list');
  const [selectedId, setSelectedId] = useState<string | null>(null);
  const [confirmId, setConfirmId] = useState<string | null>(null);
  const [deletingId, setDeletingId] = useState<string | null>(null);
  const [importOpen, setImportOpen] = useState(false);
  const inFlight = useRef(false);
  // The note this window is deleting: its own deletion event is no news.
  const deletingRef = useRef<string | null>(null);
  const { setFilters, refetch } = notesData;

  // A sidebar choice sets the filters and returns to the list.
  const lastSelection = useRef(sidebarSelection);
  useEffect(() => {
    if (lastSelection.current === sidebarSelection) return;
    lastSelection.current = sidebarSelection;
    setMode('list');
    setSelectedId(null);
    if (sidebarSelection === 'auto' || sidebarSelection === 'manual') setFilters((f) => ({ ...f, tab: sidebarSelection, view: 'all' }));
    else if (sidebarSelection === 'favorites' || sidebarSelection === 'archived') setFilters((f) => ({ ...f, tab: 'all', view: sidebarSelection }));
    else if (sidebarSelection === 'all') setFilters((f) => ({ ...f, tab: 'all', view: 'all' }));
  }, [sidebarSelection, setFilters]);
  // Choosing a folder leaves an opened note too.
  useEffect(() => {
    if (notesData.filters.folderId) {
      setMode('list');
      setSelectedId(null);
    }
  }, [notesData.filters.folderId]);

  useEffect(() => {
    const created = notesApi.onNoteCreated((note) => {
      if (note.noteType === 'automatic') toast.success(t('toasts', 'note_generated', 'Note generated'));
      void refetch();
    });
    const updated = notesApi.onNoteUpdated((note) => {
      if (note.status === 'error') toast.error(t('notes', 'generation_error', 'Generation error'));
    });
    for (const off of [created, updated]) off.catch(logFailure('❌ note events could not be followed', 'warn'));
    return () => {
      // A subscription that never registered has nothing to release; its failure is logged where it is made.
      for (const off of [created, updated]) off.then((f) => f()).catch(() => {});
    };
  }, [refetch, t, toast]);

  // The opened note deleted elsewhere (another window, the age clean-up): the view closes and says so.
  const openId = useRef<string | null>(null);
  openId.current = mode === 'detail' ? selectedId : null;
  useEffect(() => {
    const deleted = notesApi.onNoteDeleted(({ id }) => {
      if (id !== openId.current || id === deletingRef.current) return;
      setMode('list');
      setSelectedId(null);
      toast.info(t('notes', 'deleted_success', 'Note deleted'));
      void refetch();
    });
    deleted.catch(logFailure('❌ note events could not be followed', 'warn'));
    // A subscription that never registered has nothing to release; its failure is logged where it is made.
    return () => void deleted.then((f) => f()).catch(() => {});
  }, [refetch, t, toast]);

  const backToList = useCallback(() => {
    setMode('list');
    setSelectedId(null);
  }, []);

  // Keys of the list: "/" and Ctrl/Cmd+K search, "n" a new note; never while typing.
  useEffect(() => {
    if (mode !== 'list') return undefined;
    const onKey = (e: KeyboardEvent) => {
      if (typing(e.target) || e.altKey) return;
      if ((e.key === '/' && !e.ctrlKey && !e.metaKey) || ((e.ctrlKey || e.metaKey) && e.key.toLowerCase() === 'k')) {
        e.preventDefault();
        window.dispatchEvent(new Event(FOCUS_SEARCH_EVENT));
      } else if (e.key.toLowerCase() === 'n' && !e.ctrlKey && !e.metaKey) {
        e.preventDefault();
        setMode('create');
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [mode]);

  // An opened note closes on Escape wherever the focus is.
  useEscapeLayer(backToList, mode === 'detail');

  const requestDelete = useCallback(
    (note: Note | { id: string }) => {
      if (inFlight.current || note.id === deletingId) return;
      setConfirmId(note.id);
    },
    [deletingId],
  );

  const confirmDelete = async () => {
    const id = confirmId;
    if (!id || inFlight.current) return;
    inFlight.current = true;
    setConfirmId(null);
    setDeletingId(id);
    deletingRef.current = id;
    if (selectedId === id) backToList();
    try {
      await notesData.deleteNote(id);
    } catch {
      toast.error(t('notes', 'error_deleting', 'Error deleting note'));
    } finally {
      inFlight.current = false;
      deletingRef.current = null;
      setDeletingId(null);
    }
  };

  const selected = mode === 'detail' ? notesData.getById(selectedId) : null;
  // The opened note was deleted (here or elsewhere): back to the list.
  useEffect(() => {
    if (mode === 'detail' && !notesData.isLoading && selectedId && !selected) backToList();
  }, [mode, selected, selectedId, notesData.isLoading, backToList]);

  return (
    <main className="notes-panel">
      {mode === 'list' && (
        <NotesListView
          t={t}
          data={notesData}
          onSelectionChange={onSelectionChange}
          onOpen={(note) => {
            setSelectedId(note.id);
            setMode('detail');
          }}
          onCreate={() => setMode('create')}
          onImport={() => setImportOpen(true)}
          onDeleteRequest={requestDelete}
        />
      )}
      {mode === 'detail' && selected && (
        <NoteDetailView
          key={selected.id}
          t={t}
          note={selected}
          tags={notesData.tags}
          onCreateTag={notesData.createTag}
          onBack={backToList}
          onDelete={() => requestDelete(selected)}
          updateManualNote={notesData.updateManualNote}
          updateNote={notesData.updateNote}
          onAfterImprove={() => void refetch()}
        />
      )}
      {mode === 'create' && (
        <NoteCreateView t={t} onBack={backToList} onAfterCreate={() => void refetch()} createManualNote={notesData.createManualNote} availableTags={notesData.tags} onCreateTag={notesData.createTag} />
      )}
      {confirmId && <DeleteNoteDialog t={t} deleting={deletingId !== null} onCancel={() => setConfirmId(null)} onConfirm={() => void confirmDelete()} />}
      <ImportNotesModal
        isOpen={importOpen}
        onClose={() => setImportOpen(false)}
        onImportComplete={() => {
          setImportOpen(false);
          void refetch();
        }}
      />
    </main>
  );
}
