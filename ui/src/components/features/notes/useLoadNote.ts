// One note by id, with editable copies of its title, content and tags, following "notes:updated".
import { useCallback, useEffect, useState } from 'react';
import { notesApi } from '../../../bridge/api/notes';
import { notesService } from '../../../bridge/api/notes_service';
import type { Note } from '../../../bridge/commands';
import { logger } from '../../../lib/logger';
import { tagNames } from './noteList';

export function useLoadNote(noteId: string) {
  const [note, setNote] = useState<Note | null>(null);
  const [editTitle, setEditTitle] = useState('');
  const [editContent, setEditContent] = useState('');
  const [editTags, setEditTags] = useState<string[]>([]);
  const [isLoading, setIsLoading] = useState(false);

  const take = useCallback((n: Note) => {
    setNote(n);
    setEditTitle(n.title ?? '');
    setEditContent(n.content ?? '');
    setEditTags(tagNames(n.tags));
  }, []);

  const loadNote = useCallback(async (): Promise<Note | null> => {
    if (!noteId) return null;
    setIsLoading(true);
    try {
      const n = await notesService.getNote(noteId);
      if (n) take(n);
      return n;
    } catch (e) {
      logger.error('Failed to load note', { error: e });
      return null;
    } finally {
      setIsLoading(false);
    }
  }, [noteId, take]);

  useEffect(() => {
    const off = notesApi.onNoteUpdated((n) => {
      if (n.id === noteId) take(n);
    });
    off.catch((e: unknown) => logger.warn('Note events could not be followed', { error: e }));
    // A subscription that never registered has nothing to release; its failure is logged where it is made.
    return () => void off.then((f) => f()).catch(() => {});
  }, [noteId, take]);

  return { note, setNote, editTitle, setEditTitle, editContent, setEditContent, editTags, setEditTags, loadNote, isLoading };
}
