// The Notes data layer against a scripted notes service: a deleted note does not come back with a
// reload that raced the deletion, and a refused deletion puts it back.
import { act, renderHook, waitFor } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { Note } from '../../src/bridge/commands';

const service = vi.hoisted(() => ({
  getAllNotes: vi.fn(),
  deleteNote: vi.fn(),
  updateNote: vi.fn(),
  createManualNote: vi.fn(),
  getNote: vi.fn(),
}));
vi.mock('../../src/bridge/api/notes_service', () => ({ notesService: service }));
vi.mock('../../src/bridge/api/notes', () => {
  const off = () => Promise.resolve(() => {});
  return {
    notesApi: { onNoteCreated: off, onNoteUpdated: off, onNoteDeleted: off },
    foldersApi: { listFolders: () => Promise.resolve([]), onFolderCreated: off, onFolderUpdated: off, onFolderDeleted: off },
  };
});

const { useNotesData } = await import('../../src/components/features/notes/useNotesData');

const note = (id: string) => ({ id, title: id, content: '', noteType: 'manual', status: 'ready', createdAt: 1, updatedAt: 1 }) as Note;

function deferred<T>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

beforeEach(() => {
  localStorage.clear();
  for (const f of Object.values(service)) f.mockReset();
});

describe('useNotesData deletion', () => {
  it('a reload that read the store before the deletion does not bring the note back', async () => {
    service.getAllNotes.mockResolvedValueOnce([note('a'), note('b')]);
    const { result } = renderHook(() => useNotesData());
    await waitFor(() => expect(result.current.notes.map((n) => n.id)).toEqual(['a', 'b']));

    const stale = deferred<Note[]>();
    service.getAllNotes.mockReturnValueOnce(stale.promise);
    let reload!: Promise<void>;
    act(() => {
      reload = result.current.refetch();
    });
    service.deleteNote.mockResolvedValueOnce(null);
    await act(() => result.current.deleteNote('a'));
    expect(result.current.notes.map((n) => n.id)).toEqual(['b']);
    await act(async () => {
      stale.resolve([note('a'), note('b')]);
      await reload;
    });
    expect(result.current.notes.map((n) => n.id)).toEqual(['b']);

    // Once the store no longer has it, the id is forgotten: a note of that id may come again.
    service.getAllNotes.mockResolvedValueOnce([note('b')]);
    await act(() => result.current.refetch());
    service.getAllNotes.mockResolvedValueOnce([note('a'), note('b')]);
    await act(() => result.current.refetch());
    expect(result.current.notes.map((n) => n.id)).toEqual(['a', 'b']);
  });

  it('a refused deletion puts the note back and fails with the same error', async () => {
    service.getAllNotes.mockResolvedValue([note('a'), note('b')]);
    const { result } = renderHook(() => useNotesData());
    await waitFor(() => expect(result.current.notes).toHaveLength(2));
    const refusal = deferred<null>();
    service.deleteNote.mockReturnValueOnce(refusal.promise);
    let outcome!: Promise<unknown>;
    act(() => {
      outcome = result.current.deleteNote('a').catch((e: Error) => e.message);
    });
    expect(result.current.notes.map((n) => n.id)).toEqual(['b']);
    await act(async () => {
      refusal.reject(new Error('disk full'));
      expect(await outcome).toBe('disk full');
    });
    await waitFor(() => expect(result.current.notes.map((n) => n.id)).toEqual(['a', 'b']));
  });

  it('a failed load keeps what was shown and says why', async () => {
    service.getAllNotes.mockResolvedValueOnce([note('a')]);
    const { result } = renderHook(() => useNotesData());
    await waitFor(() => expect(result.current.notes).toHaveLength(1));
    service.getAllNotes.mockRejectedValueOnce(new Error(''));
    await act(() => result.current.refetch());
    expect(result.current.loadError).toBe('Unable to load notes');
    expect(result.current.notes).toHaveLength(1);
  });

  it('a corrupt tag registry reads as empty', async () => {
    localStorage.setItem('vrix-tags', '{not json');
    service.getAllNotes.mockResolvedValueOnce([]);
    const { result } = renderHook(() => useNotesData());
    await waitFor(() => expect(result.current.isLoading).toBe(false));
    expect(result.current.tags).toEqual([]);
    localStorage.setItem('vrix-tags', '{"a":1}');
    service.getAllNotes.mockResolvedValueOnce([]);
    await act(() => result.current.refetch());
    expect(result.current.tags).toEqual([]);
  });
});
