// Notes for the page tests, in the shape `get_notes` delivers, and the Notes window opened on them.
import type { Page } from 'playwright-core';
import type { Note } from '../../src/bridge/commands';
import { openWindow, recordClipboard, type Replies, type Window, type WindowOptions } from './harness';

// The record as the native side delivers it.
export type NoteRecord = Note;

// Monday 5 January 2026, 10:00 local time.
export const MONDAY = new Date(2026, 0, 5, 10, 0).getTime();

export function noteRecord(id: string, fields: Partial<NoteRecord> = {}): NoteRecord {
  return {
    id,
    title: `Note ${id}`,
    content: `<p>Body of ${id}</p>`,
    tags: null,
    noteType: 'manual',
    status: 'ready',
    transcript: null,
    duration: null,
    createdAt: MONDAY,
    updatedAt: MONDAY,
    favorite: false,
    archived: false,
    color: null,
    typeLabel: null,
    folderId: null,
    qa: null,
    ...fields,
  };
}

export function notesReplies(notes: NoteRecord[], more: Replies = {}): Replies {
  return {
    cleanup_old_notes: { value: 0 },
    save_settings: { value: null },
    has_notch: { value: false },
    get_notes: { value: notes },
    list_folders: { value: [] },
    close_notes_window: { value: null },
    open_detached_note_window: { value: null },
    close_detached_note_window: { value: null },
    open_external: { value: null },
    get_auth_state: { value: { isAuthenticated: true, token: 'session-token-1' } },
    ...more,
  };
}

export const ENGLISH = { 'vrix-app-settings': JSON.stringify({ appLanguage: 'en' }) };

export async function openNotes(notes: NoteRecord[], options: WindowOptions & { more?: Replies } = {}): Promise<Window> {
  const { more, storage, beforeLoad, ...rest } = options;
  const w = await openWindow({
    route: 'notes',
    storage: { ...ENGLISH, ...storage },
    replies: notesReplies(notes, more),
    ...rest,
    beforeLoad: async (page) => {
      await page.addInitScript(recordClipboard);
      if (beforeLoad) await beforeLoad(page);
    },
  });
  return w;
}

export interface ProductEvent {
  event: string;
  properties: Record<string, unknown>;
}

// Product events, read from the debug line every event writes.
export async function collectEvents(page: Page, into: ProductEvent[]): Promise<void> {
  page.on('console', async (m) => {
    if (!m.text().includes('PRODUCT_TELEMETRY')) return;
    const values = await Promise.all(m.args().map((a) => a.jsonValue().catch(() => null)));
    const record = values.find((v) => v && typeof v === 'object' && 'event' in (v as object)) as ProductEvent | undefined;
    if (record) into.push(record);
  });
}
