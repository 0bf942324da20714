// The Notes data of one window: every note, the folders and the tag registry, the filters and the
// filtered list, and the operations that change them. Each window has its own instance.
import { useCallback, useEffect, useMemo, useRef, useState, type SetStateAction } from 'react';
import { foldersApi, notesApi } from '../../../bridge/api/notes';
import { notesService } from '../../../bridge/api/notes_service';
import type { NoteChanges } from '../../../bridge/types';
import type { Folder, Note } from '../../../bridge/commands';
import { logger } from '../../../lib/logger';
import { trackEvent } from '../../../lib/telemetry';
import { filterNotes, INITIAL_FILTERS, type NoteFilters } from './noteList';
import { tagStore, type NoteTag } from './tagStore';

export const UNTITLED_NOTE = 'Untitled note';
export const LOADING_ERROR = 'Unable to load notes';

export interface ManualNoteFields {
  title: string;
  content: string;
  tags: string[];
  typeLabel?: string | null;
  createdAt?: number;
}

function errorText(e: unknown): string {
  if (e instanceof Error) return e.message;
  return typeof e === 'string' ? e : '';
}

const byName = (a: Folder, b: Folder) => a.name.localeCompare(b.name);

export function useNotesData(untitled: string = UNTITLED_NOTE, loadingError: string = LOADING_ERROR) {
  const [notes, setNotes] = useState<Note[]>([]);
  const [tags, setTags] = useState<NoteTag[]>([]);
  const [folders, setFolders] = useState<Folder[]>([]);
  const [filters, setFiltersState] = useState<NoteFilters>(INITIAL_FILTERS);
  const [isLoading, setIsLoading] = useState(true);
  const [loadError, setLoadError] = useState<string | null>(null);
  // Deleted here and not yet confirmed by the store: a reload that started before must not bring them back.
  const pending = useRef(new Set<string>());
  const filtersRef = useRef(filters);
  filtersRef.current = filters;

  const setFilters = useCallback((next: SetStateAction<NoteFilters>) => setFiltersState(next), []);

  const refetch = useCallback(async () => {
    setIsLoading(true);
    setLoadError(null);
    try {
      const [all, registry, folderList] = await Promise.all([notesService.getAllNotes(), Promise.resolve().then(() => tagStore.getAllTags()), foldersApi.listFolders()]);
      const present = new Set(all.map((n) => n.id));
      for (const id of [...pending.current]) if (!present.has(id)) pending.current.delete(id);
      setNotes(all.filter((n) => !pending.current.has(n.id)));
      setTags(registry);
      setFolders(folderList);
    } catch (e) {
      setLoadError(errorText(e) || loadingError);
    } finally {
      setIsLoading(false);
    }
  }, [loadingError]);

  useEffect(() => {
    const timer = setTimeout(() => void refetch(), 0);
    const offs: Promise<() => void>[] = [
      notesApi.onNoteUpdated((note) => setNotes((list) => (list.some((n) => n.id === note.id) ? list.map((n) => (n.id === note.id ? note : n)) : [note, ...list]))),
      notesApi.onNoteCreated((note) => setNotes((list) => [note, ...list.filter((n) => n.id !== note.id)])),
      notesApi.onNoteDeleted(({ id }) => logger.info('Note deleted elsewhere', { id })),
      foldersApi.onFolderCreated((folder) => setFolders((list) => [...list.filter((f) => f.id !== folder.id), folder].sort(byName))),
      foldersApi.onFolderUpdated((folder) => setFolders((list) => list.map((f) => (f.id === folder.id ? folder : f)).sort(byName))),
      foldersApi.onFolderDeleted(({ id }) => setFolders((list) => list.filter((f) => f.id !== id))),
    ];
    for (const off of offs) off.catch((e: unknown) => logger.warn('Notes events could not be followed', { error: e }));
    return () => {
      clearTimeout(timer);
      // A subscription that never registered has nothing to release; its failure is logged where it is made.
      for (const off of offs) off.then((f) => f()).catch(() => {});
    };
  }, [refetch]);

  const filteredNotes = useMemo(() => filterNotes(notes, filters), [notes, filters]);

  const createManualNote = useCallback(
    async ({ title, content, tags: names }: { title: string; content: string; tags: string[] }) => {
      const note = await notesService.createManualNote(title.trim() || untitled, content, names);
      trackEvent('notes.created_manual', { hasTags: names.length > 0, bodyLength: content.length });
      void refetch();
      return note;
    },
    [refetch, untitled],
  );

  const updateManualNote = useCallback(
    async (id: string, fields: ManualNoteFields) => {
      const changes: NoteChanges = { title: fields.title.trim() || untitled, content: fields.content, tags: fields.tags.join(',') };
      if (fields.typeLabel !== undefined) changes.typeLabel = fields.typeLabel ?? '';
      if (fields.createdAt !== undefined) changes.createdAt = fields.createdAt;
      const note = await notesService.updateNote(id, changes);
      setNotes((list) => list.map((n) => (n.id === id ? note : n)));
      return note;
    },
    [untitled],
  );

  const updateNote = useCallback(
    async (id: string, changes: NoteChanges) => {
      const note = await notesService.updateNote(id, changes);
      void refetch();
      return note;
    },
    [refetch],
  );

  const deleteNote = useCallback(
    async (id: string) => {
      pending.current.add(id);
      setNotes((list) => list.filter((n) => n.id !== id));
      try {
        await notesService.deleteNote(id);
        trackEvent('notes.deleted', {});
        // The id stays pending until a reload no longer finds the note: a reload that read the store
        // before the deletion must not bring it back.
      } catch (e) {
        pending.current.delete(id);
        void refetch();
        throw e;
      }
    },
    [refetch],
  );

  const createTag = useCallback(
    async (name: string) => {
      const trimmed = name.trim();
      if (!trimmed) return null;
      const tag = tagStore.createTag(trimmed);
      void refetch();
      return tag;
    },
    [refetch],
  );

  const deleteTag = useCallback(
    async (id: string) => {
      tagStore.deleteTag(id);
      void refetch();
    },
    [refetch],
  );

  const createFolder = useCallback(
    async (name: string) => {
      const trimmed = name.trim();
      if (!trimmed) return null;
      const folder = await foldersApi.createFolder(trimmed);
      void refetch();
      return folder;
    },
    [refetch],
  );

  const renameFolder = useCallback(
    async (id: string, name: string) => {
      const trimmed = name.trim();
      if (!trimmed) return;
      await foldersApi.renameFolder(id, trimmed);
      void refetch();
    },
    [refetch],
  );

  const deleteFolder = useCallback(
    async (id: string) => {
      await foldersApi.deleteFolder(id);
      if (filtersRef.current.folderId === id) setFiltersState((f) => ({ ...f, folderId: null }));
      void refetch();
    },
    [refetch],
  );

  const moveNoteToFolder = useCallback(
    async (noteId: string, folderId: string | null) => {
      await notesService.updateNote(noteId, { folderId: folderId ?? '' });
      void refetch();
    },
    [refetch],
  );

  const notesRef = useRef(notes);
  notesRef.current = notes;
  const getById = useCallback((id: string | null) => (id ? (notesRef.current.find((n) => n.id === id) ?? null) : null), []);

  return {
    notes,
    tags,
    folders,
    filteredNotes,
    isLoading,
    loadError,
    filters,
    setFilters,
    refetch,
    createManualNote,
    updateManualNote,
    updateNote,
    deleteNote,
    createTag,
    deleteTag,
    createFolder,
    renameFolder,
    deleteFolder,
    moveNoteToFolder,
    getById,
  };
}

export type NotesData = ReturnType<typeof useNotesData>;
