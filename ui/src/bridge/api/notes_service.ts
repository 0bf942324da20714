// Notes as the windows use them, over `notesApi`: one instance per page.
import type { NoteChanges } from '../types';
import type { Note } from '../commands';
import { notesApi } from './notes';

// Fields that a null must not reach: null means "leave it as it is" to the callers, while native
// code would store it. Clearing color, typeLabel or folderId takes an empty text.
const SENT_ONLY_WHEN_SET = ['tags', 'transcript', 'duration', 'color', 'typeLabel', 'folderId'] as const;

export function createNotesService() {
  return {
    createManualNote: (title: string, content: string, tags: string[] = []) =>
      notesApi.createNote(title, content, tags.length > 0 ? tags.join(',') : undefined, 'manual', 'ready'),
    getNote: async (id: string): Promise<Note | null> => (await notesApi.getNotes()).find((n) => n.id === id) ?? null,
    getAllNotes: () => notesApi.getNotes(),
    deleteNote: (id: string) => notesApi.deleteNote(id),
    cleanupOldNotes: (days: number) => notesApi.cleanupOldNotes(days),
    updateNote: (id: string, changes: NoteChanges) => {
      const fields: NoteChanges = {
        title: changes.title,
        content: changes.content,
        status: changes.status,
        favorite: changes.favorite,
        archived: changes.archived,
        createdAt: changes.createdAt,
      };
      for (const key of SENT_ONLY_WHEN_SET) {
        const value = changes[key];
        if (value !== null && value !== undefined) (fields as Record<string, unknown>)[key] = value;
      }
      return notesApi.updateNote(id, fields);
    },
  };
}

export type NotesService = ReturnType<typeof createNotesService>;

export const notesService = createNotesService();
