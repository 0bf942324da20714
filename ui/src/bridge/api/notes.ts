import { invoke } from '../transport';
import { call, checked } from './checked';
import type { Deleted, Folder, Note, NoteChanges } from '../types';
import { onPayload } from './subscribe';

export const notesApi = {
  getNotes: () => invoke<Note[]>(...checked('get_notes')),
  // createdAt and qa are native concerns of generated notes; a page never sends them.
  createNote: (
    title: string,
    content: string,
    tags?: string,
    noteType?: Note['noteType'],
    status?: Note['status'],
    transcript?: string,
    duration?: number,
  ) => invoke<Note>(...checked('create_note', { title, content, tags, noteType, status, transcript, duration })),
  updateNote: (id: string, fields: NoteChanges) => invoke<Note>(...checked('update_note', { id, ...fields })),
  deleteNote: (id: string) => invoke<null>(...checked('delete_note', { id })),
  cleanupOldNotes: (autoDeleteDays: number) => invoke<number>(...checked('cleanup_old_notes', { autoDeleteDays })),
  generateNoteFromTranscript: (transcript: string, token: string, durationSec: number, sessionStartedAt?: number, qa?: string) =>
    invoke<Note | null>(...checked('generate_note_from_transcript', { transcript, token, durationSec, sessionStartedAt, qa })),
  previewSummary: (id: string, token: string, instruction?: string) =>
    invoke<{ title: string; content: string }>(...checked('preview_note_summary', { id, token, instruction })),
  onNoteCreated: (cb: (note: Note) => void) => onPayload('notes:created', cb),
  onNoteUpdated: (cb: (note: Note) => void) => onPayload('notes:updated', cb),
  onNoteDeleted: (cb: (deleted: Deleted) => void) => onPayload('notes:deleted', cb),
};

export const foldersApi = {
  listFolders: () => call('list_folders'),
  createFolder: (name: string) => call('create_folder', { name }),
  renameFolder: (id: string, name: string) => call('rename_folder', { id, name }),
  deleteFolder: (id: string) => invoke<null>(...checked('delete_folder', { id })),
  onFolderCreated: (cb: (folder: Folder) => void) => onPayload('folders:created', cb),
  onFolderUpdated: (cb: (folder: Folder) => void) => onPayload('folders:updated', cb),
  onFolderDeleted: (cb: (deleted: Deleted) => void) => onPayload('folders:deleted', cb),
};
