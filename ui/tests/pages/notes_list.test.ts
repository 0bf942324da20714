// The Notes window's list against a fake native side: rendering in pages, view modes, dates, empty
// states, keys, deletion, filing by drag, and previews that never run markup.
import { describe, expect, it } from 'vitest';
import { collectEvents, MONDAY, noteRecord, openNotes, type ProductEvent } from '../support/notes';

const shown = (w: Awaited<ReturnType<typeof openNotes>>) => w.page.locator('.notes-grid').getAttribute('data-shown');

describe('Notes list', () => {
  it('renders 75 notes 30 at a time as the list scrolls', async () => {
    const notes = Array.from({ length: 75 }, (_, i) => noteRecord(`n${i}`, { createdAt: MONDAY - i * 60_000 }));
    const w = await openNotes(notes);
    await w.page.locator('.note-card').first().waitFor();
    expect(await shown(w)).toBe('30');
    expect(await w.page.locator('.note-card').count()).toBe(30);
    const scrollToBottom = () => w.page.locator('.notes-grid').evaluate((el) => el.scrollTo({ top: el.scrollHeight }));
    await scrollToBottom();
    await expect.poll(() => shown(w)).toBe('60');
    await scrollToBottom();
    await expect.poll(() => shown(w)).toBe('75');
    expect(await w.page.locator('.note-card').count()).toBe(75);
    expect(w.errors).toEqual([]);
  });
});

describe('Notes list views and texts', () => {
  it('a short list in a tall window fills itself until it overflows', async () => {
    const notes = Array.from({ length: 75 }, (_, i) => noteRecord(`n${i}`, { createdAt: MONDAY - i * 60_000 }));
    const w = await openNotes(notes, { storage: { 'vrix.notes.viewMode.v3': 'tiles' }, beforeLoad: (page) => page.setViewportSize({ width: 1200, height: 2000 }) });
    await w.page.locator('.note-tile').first().waitFor();
    // 30 tiles do not fill 2000 pixels: more follow by themselves, until the list overflows.
    await expect.poll(async () => Number(await shown(w))).toBeGreaterThan(30);
    const { overflow, count } = await w.page.locator('.notes-grid').evaluate((el) => ({ overflow: el.scrollHeight > el.clientHeight, count: el.querySelectorAll('.note-tile').length }));
    expect(overflow || count === 75).toBe(true);
    expect(Number(await shown(w))).toBe(count);
  });

  it.each([
    ['x', 'note-card'],
    ['tiles', 'note-tile'],
    ['cards', 'note-card'],
  ])('a stored view mode %j shows %s items', async (stored, kind) => {
    const w = await openNotes([noteRecord('a')], { storage: { 'vrix.notes.viewMode.v3': stored } });
    await w.page.locator(`.${kind}`).waitFor();
  });

  it('dates are French whatever the language, and titles lose their parenthesised parts', async () => {
    const w = await openNotes([noteRecord('a', { title: 'Standup (Tuesday) notes' })]);
    const card = w.page.locator('.note-card');
    await expect.poll(() => card.locator('.note-date').textContent()).toBe('LUN. 05 JANV. 26');
    expect(await card.locator('.note-title').textContent()).toBe('Standup notes');
    await w.page.getByRole('button', { name: 'Tiles' }).click();
    await expect.poll(() => w.page.locator('.note-tile .note-date').textContent()).toBe('05 janv.');
    expect(await w.page.evaluate(() => localStorage.getItem('vrix.notes.viewMode.v3'))).toBe('tiles');
  });

  it.each([
    ['All notes', [], 'No notes from Listen yet'],
    ['From Listen', [noteRecord('m')], 'No notes from Listen yet'],
    ['My notes', [noteRecord('a', { noteType: 'automatic' })], 'No notes of your own yet'],
    ['Favorites', [noteRecord('a')], 'No favorites yet'],
    ['Archived', [noteRecord('a')], 'No archived notes'],
  ])('the empty state of %s', async (view, notes, title) => {
    const w = await openNotes(notes);
    await w.page.locator('.notes-sidebar').getByRole('button', { name: view, exact: true }).click();
    await w.page.getByRole('heading', { name: title }).waitFor();
  });

  it('a search that finds nothing says so, and a failed first load offers a retry', async () => {
    const w = await openNotes([noteRecord('a')], { more: { get_notes: [{ error: 'database locked' }, { value: [noteRecord('a')] }] } });
    await w.page.getByText('database locked').waitFor();
    await w.page.getByRole('button', { name: 'Retry' }).click();
    await w.page.locator('.note-card').waitFor();
    await w.page.keyboard.press('/');
    await expect.poll(() => w.page.getByRole('searchbox').evaluate((el) => el === document.activeElement)).toBe(true);
    await w.page.keyboard.type('nothing like it');
    await w.page.getByRole('heading', { name: 'No notes match these filters' }).waitFor();
  });

  it('a transcript preview holding markup shows the markup as text', async () => {
    const w = await openNotes([noteRecord('a', { content: '', noteType: 'automatic', transcript: 'USER: <img src=x onerror="window.__pwned=1"><b>bold</b>' })]);
    const body = w.page.locator('.note-card-body');
    await expect.poll(() => body.textContent()).toBe('USER: <img src=x onerror="window.__pwned=1"><b>bold</b>');
    expect(await body.locator('img, b').count()).toBe(0);
    expect(await w.page.evaluate(() => (window as unknown as { __pwned?: number }).__pwned)).toBeUndefined();
  });
});

describe('Notes list keys, deletion and folders', () => {
  it('"/" and Ctrl+K open the search, "n" opens a new note unless typing', async () => {
    const w = await openNotes([noteRecord('a', { transcript: 'we spoke about Kubernetes', content: '' })]);
    await w.page.locator('.note-card').waitFor();
    await w.page.keyboard.press('Control+k');
    const search = w.page.getByRole('searchbox');
    await expect.poll(() => search.evaluate((el) => el === document.activeElement)).toBe(true);
    await w.page.keyboard.type('kubernetes n');
    expect(await search.inputValue()).toBe('kubernetes n');
    expect(await w.page.getByRole('heading', { name: 'New manual note' }).count()).toBe(0);
    await w.page.keyboard.press('Backspace');
    await w.page.keyboard.press('Backspace');
    await w.page.locator('.note-card').waitFor();
    await w.page.locator('.notes-header').click();
    await w.page.keyboard.press('n');
    await w.page.getByRole('heading', { name: 'New manual note' }).waitFor();
  });

  it('a deleted note leaves at once; a refused deletion puts it back with a toast', async () => {
    const events: ProductEvent[] = [];
    const w = await openNotes([noteRecord('a'), noteRecord('b')], { more: { delete_note: [{ value: null, delay: 300 }, { error: 'locked' }] }, beforeLoad: (page) => collectEvents(page, events) });
    const cards = w.page.locator('.note-card');
    await expect.poll(() => cards.count()).toBe(2);
    const remove = async (id: string) => {
      await w.page.locator(`[data-note-id="${id}"]`).getByRole('button', { name: 'More actions' }).click();
      await w.page.getByRole('menuitem', { name: 'Delete' }).click();
      await w.page.getByRole('alertdialog').getByRole('button', { name: 'Delete' }).click();
    };
    w.reply('get_notes', { value: [noteRecord('b')] });
    await remove('a');
    expect(await w.page.locator('[data-note-id="a"]').count()).toBe(0);
    await expect.poll(() => events.map((e) => e.event)).toEqual(['notes.deleted']);
    w.reply('get_notes', { value: [noteRecord('b')] });
    await remove('b');
    await w.page.getByText('Error deleting note').waitFor();
    await w.page.locator('[data-note-id="b"]').waitFor();
    expect(w.calls('delete_note').map((c) => c.args.id)).toEqual(['a', 'b']);
  });

  it('Escape closes the dialog first, then the window', async () => {
    const w = await openNotes([noteRecord('a')]);
    await w.page.locator('[data-note-id="a"]').getByRole('button', { name: 'More actions' }).click();
    await w.page.getByRole('menuitem', { name: 'Delete' }).click();
    await w.page.getByRole('alertdialog').waitFor();
    await w.page.keyboard.press('Escape');
    await expect.poll(() => w.page.getByRole('alertdialog').count()).toBe(0);
    expect(w.calls('close_notes_window')).toHaveLength(0);
    await w.page.keyboard.press('Escape');
    await expect.poll(() => w.calls('close_notes_window').length).toBe(1);
  });

  it('a note dragged onto a folder, or moved through its menu, is filed there', async () => {
    const folder = { id: 'f1', name: 'Clients', createdAt: 1, updatedAt: 1 };
    const w = await openNotes([noteRecord('a'), noteRecord('b')], { more: { list_folders: { value: [folder] }, update_note: { value: noteRecord('a', { folderId: 'f1' }) } } });
    await w.page.locator('[data-note-id="a"]').dragTo(w.page.locator('[data-folder-id="f1"]'));
    await expect.poll(() => w.calls('update_note').map((c) => c.args)).toEqual([{ id: 'a', folderId: 'f1' }]);
    w.reply('get_notes', { value: [noteRecord('a', { folderId: 'f1' }), noteRecord('b')] });
    await w.page.locator('[data-note-id="b"]').getByRole('button', { name: 'More actions' }).click();
    await w.page.getByRole('menuitem', { name: 'Move to folder…' }).click();
    await w.page.getByRole('menuitemradio', { name: 'Clients' }).click();
    await expect.poll(() => w.calls('update_note').map((c) => c.args)).toEqual([
      { id: 'a', folderId: 'f1' },
      { id: 'b', folderId: 'f1' },
    ]);
    // The folder's list shows its notes.
    await w.page.locator('[data-folder-id="f1"]').getByRole('button', { name: 'Clients' }).click();
    await w.page.getByRole('heading', { name: 'Clients' }).waitFor();
    await expect.poll(() => w.page.locator('.note-card').count()).toBe(1);
  });
});

describe('Notes list events', () => {
  it('an automatic note from a listen session is announced and listed first; a generation error says so', async () => {
    const w = await openNotes([noteRecord('old', { createdAt: MONDAY - 60_000 })]);
    await w.page.locator('[data-note-id="old"]').waitFor();
    const fresh = noteRecord('auto1', { noteType: 'automatic', title: 'Session notes', transcript: 'REMOTE: tell me about you' });
    w.reply('get_notes', { value: [fresh, noteRecord('old', { createdAt: MONDAY - 60_000 })] });
    await w.fire('notes:created', fresh);
    await w.page.getByText('Note generated').waitFor();
    await expect.poll(() => w.page.locator('[data-note-id]').evaluateAll((els) => els.map((e) => e.getAttribute('data-note-id')))).toEqual(['auto1', 'old']);
    await w.fire('notes:updated', { ...fresh, status: 'error' });
    await w.page.getByText('Generation error').first().waitFor();
  });
});
