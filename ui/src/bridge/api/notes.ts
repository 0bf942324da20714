import { call } from './checked';
import type { NoteChanges } from '../types';
import type { Deleted, Folder, Note } from '../commands';
import { onPayload } from './subscribe';

export const notesApi = {
  getNotes: () => call('get_notes'),
  // createdAt and qa are native concerns of generated notes; a page never sends them.
  createNote: (
    title: string,
    content: string,
    tags?: string,
    noteType?: Note['noteType'],
    status?: Note['status'],
    transcript?: string,
    duration?: number,
  ) => call('create_note', { title, content, tags, noteType, status, transcript, duration }),
  updateNote: (id: string, fields: NoteChanges) => call('update_note', { id, ...fields }),
  deleteNote: (id: string) => call('delete_note', { id }),
  cleanupOldNotes: (autoDeleteDays: number) => call('cleanup_old_notes', { autoDeleteDays }),
  // Resolves once the note is stored and summarised; the note itself arrives through the notes events.
  generateNoteFromTranscript: (transcript: string, token: string, durationSec: number, sessionStartedAt?: number, qa?: string) =>
    call('generate_note_from_transcript', { transcript, token, durationSec, sessionStartedAt, qa }),
  previewSummary: (id: string, token: string, instruction?: string) => call('preview_note_summary', { id, token, instruction }),
  onNoteCreated: (cb: (note: Note) => void) => onPayload('notes:created', cb),
  onNoteUpdated: (cb: (note: Note) => void) => onPayload('notes:updated', cb),
  onNoteDeleted: (cb: (deleted: Deleted) => void) => onPayload('notes:deleted', cb),
};

export const foldersApi = {
  listFolders: () => call('list_folders'),
  createFolder: (name: string) => call('create_folder', { name }),
  renameFolder: (id: string, name: string) => call('rename_folder', { id, name }),
  deleteFolder: (id: string) => call('delete_folder', { id }),
  onFolderCreated: (cb: (folder: Folder) => void) => onPayload('folders:created', cb),
  onFolderUpdated: (cb: (folder: Folder) => void) => onPayload('folders:updated', cb),
  onFolderDeleted: (cb: (deleted: Deleted) => void) => onPayload('folders:deleted', cb),
};
