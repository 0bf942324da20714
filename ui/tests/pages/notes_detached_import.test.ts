// A note in its own window, and Markdown files imported as notes.
import { describe, expect, it } from 'vitest';
import { Desktop, type Window } from '../support/harness';
import { ENGLISH, noteRecord, notesReplies, openNotes } from '../support/notes';

// A save follows the last change by a second.
const SAVED = { timeout: 5000 };
const NOTE = noteRecord('a', { title: 'Plan', content: '<p>Start</p>', tags: 'Work,Client' });

async function detached(desktop: Desktop, label: string, more = {}): Promise<Window> {
  const w = await desktop.openWindow({ route: 'detached-note?noteId=a', label, replies: notesReplies([NOTE], { update_note: { value: NOTE }, ...more }) });
  await w.page.locator('.detached-note .ProseMirror').waitFor();
  return w;
}

describe('Detached note', () => {
  it('opened and closed, it stores nothing and closes its own window', async () => {
    const desktop = await Desktop.open({ storage: ENGLISH });
    const w = await detached(desktop, 'detached-note-a');
    expect(await w.page.getByLabel('Note title').inputValue()).toBe('Plan');
    await w.page.keyboard.press('Escape');
    await expect.poll(() => w.calls('close_detached_note_window').length).toBe(1);
    expect(w.calls('close_detached_note_window')[0]!.args).toEqual({ noteId: 'a' });
    expect(w.calls('update_note')).toHaveLength(0);
  });

  it('editing the title stores once, with the content unchanged and the tags kept', async () => {
    const desktop = await Desktop.open({ storage: ENGLISH });
    const w = await detached(desktop, 'detached-note-a');
    await w.page.getByLabel('Note title').fill('Plan B');
    await expect.poll(() => w.calls('update_note').length, SAVED).toBe(1);
    expect(w.calls('update_note')[0]!.args).toEqual({ id: 'a', title: 'Plan B', content: '<p>Start</p>', tags: 'Work,Client' });
    // A change closed before its second passes is sent as the window closes.
    await w.page.getByLabel('Note title').fill('Plan C');
    await w.page.getByRole('button', { name: 'Close' }).click();
    await expect.poll(() => w.calls('close_detached_note_window').length).toBe(1);
    expect(w.calls('update_note').map((c) => c.args.title)).toEqual(['Plan B', 'Plan C']);
  });

  it('two windows on one note: each follows the other while it has nothing unsaved, and the last save wins', async () => {
    const desktop = await Desktop.open({ storage: ENGLISH });
    const first = await detached(desktop, 'detached-note-a');
    const second = await detached(desktop, 'detached-note-a-2');
    await first.page.locator('.ProseMirror').click();
    await first.page.keyboard.press('End');
    await first.page.keyboard.type(' one');
    await expect.poll(() => first.calls('update_note').length, SAVED).toBe(1);
    const afterFirst = { ...NOTE, content: String(first.calls('update_note')[0]!.args.content), updatedAt: NOTE.updatedAt + 1 };
    expect(afterFirst.content).toBe('<p>Start one</p>');
    await desktop.fire('notes:updated', afterFirst);
    await expect.poll(() => second.page.locator('.ProseMirror').textContent()).toBe('Start one');
    await second.page.locator('.ProseMirror').click();
    await second.page.keyboard.press('End');
    await second.page.keyboard.type(' two');
    await expect.poll(() => second.calls('update_note').length, SAVED).toBe(1);
    expect(second.calls('update_note')[0]!.args.content).toBe('<p>Start one two</p>');
    // The first window had nothing unsaved: the stored note's text comes to it too.
    await desktop.fire('notes:updated', { ...afterFirst, content: '<p>Start one two</p>' });
    await expect.poll(() => first.page.locator('.ProseMirror').textContent()).toBe('Start one two');
    expect(first.calls('update_note')).toHaveLength(1);
  });

  it('a route without a note id says so', async () => {
    const desktop = await Desktop.open({ storage: ENGLISH });
    const w = await desktop.openWindow({ route: 'detached-note', replies: notesReplies([]) });
    await w.page.getByRole('heading', { name: 'Error' }).waitFor();
    await w.page.getByText('Missing note ID').waitFor();
  });
});

const file = (name: string, text: string | Buffer, mimeType = 'text/markdown') => ({ name, mimeType, buffer: Buffer.isBuffer(text) ? text : Buffer.from(text, 'utf8') });

describe('Markdown import', () => {
  it('takes .md files of any case, refuses others, titles and sanitises each note, and goes on past a failed file', async () => {
    const w = await openNotes([], { clock: true, more: { create_note: [{ value: noteRecord('i1'), delay: 300 }] } });
    await w.page.getByRole('button', { name: 'Import notes' }).click();
    const input = w.page.getByTestId('import-files');
    await input.setInputFiles([file('a.md', '# A\n\n- [x] done\n\n| h |\n|---|\n| c |'), file('b.MD', 'b ~~old~~'), file('c.txt', 'c', 'text/plain')]);
    await w.page.getByText('1 file(s) ignored - unsupported format').waitFor();
    expect(await w.page.locator('.import-file-name').allTextContents()).toEqual(['a.md', 'b.MD']);
    // A new batch replaces the selection.
    await input.setInputFiles([
      file('notes.md.md', 'plain'),
      file('empty.md', ''),
      file('evil.markdown', '<script>window.__pwned=1</script><img src=x onerror="window.__pwned=2"><a href="javascript:window.__pwned=3">l</a> text'),
      file('latin1.md', Buffer.from([0x63, 0x61, 0x66, 0xe9])),
      file('a.md', '# A\n\n- [x] done\n\n| h |\n|---|\n| c |'),
    ]);
    expect(await w.page.locator('.import-file-name').allTextContents()).toEqual(['notes.md.md', 'empty.md', 'evil.markdown', 'latin1.md', 'a.md']);
    const now = await w.page.evaluate(() => Date.now());
    await w.page.clock.pauseAt(now + 1000);
    await w.page.getByRole('button', { name: 'Import (5)' }).click();
    // Each note takes 300 ms to be created: the progress names each file in turn.
    const progress = w.page.locator('.import-progress span');
    // Page time moves on only once each note's request has gone out, so its delayed answer is already
    // waiting on the clock.
    await expect.poll(() => progress.textContent()).toBe('notes.md.md · 0 / 5');
    await expect.poll(() => w.calls('create_note').length).toBe(1);
    await w.page.clock.runFor(300);
    await expect.poll(() => progress.textContent()).toBe('evil.markdown · 2 / 5');
    await expect.poll(() => w.calls('create_note').length).toBe(2);
    await w.page.clock.runFor(300);
    await expect.poll(() => progress.textContent()).toBe('a.md · 4 / 5');
    await expect.poll(() => w.calls('create_note').length).toBe(3);
    await w.page.clock.runFor(300);
    const created = w.calls('create_note').map((c) => c.args);
    expect(created.map((a) => a.title)).toEqual(['notes.md', 'evil', 'a']);
    expect(created.every((a) => a.noteType === 'manual' && a.tags === undefined)).toBe(true);
    expect(created[0]!.content).toBe('<p>plain</p>\n');
    expect(String(created[1]!.content)).not.toMatch(/<script|onerror|javascript:/i);
    expect(String(created[1]!.content)).toContain('text');
    expect(String(created[2]!.content)).toContain('<table>');
    expect(String(created[2]!.content)).toContain('<ul data-type="taskList">\n<li data-type="taskItem" data-checked="true">');
    // The failures stay listed with their errors; the dialog stays for the user to read them.
    await w.page.getByText('Failed to read file').waitFor();
    await w.page.getByText('File is not UTF-8 text').waitFor();
    expect(await w.page.evaluate(() => (window as unknown as { __pwned?: number }).__pwned)).toBeUndefined();
  });

  it('takes dropped files as it takes chosen ones: the zone lights while dragged over, refuses other files and imports the rest', async () => {
    const w = await openNotes([], { more: { create_note: { value: noteRecord('i1') } } });
    await w.page.getByRole('button', { name: 'Import notes' }).click();
    const zone = w.page.locator('.drop-zone');
    const dataTransfer = await w.page.evaluateHandle(() => {
      const dt = new DataTransfer();
      dt.items.add(new File(['# Dropped\n\nfrom the desktop'], 'dropped.md', { type: 'text/markdown' }));
      dt.items.add(new File(['not markdown'], 'notes.txt', { type: 'text/plain' }));
      return dt;
    });
    await zone.dispatchEvent('dragover', { dataTransfer });
    await expect.poll(() => zone.getAttribute('class')).toContain('is-dragging');
    await zone.dispatchEvent('drop', { dataTransfer });
    await w.page.getByText('1 file(s) ignored - unsupported format').waitFor();
    expect(await w.page.locator('.import-file-name').allTextContents()).toEqual(['dropped.md']);
    await expect.poll(() => zone.getAttribute('class')).not.toContain('is-dragging');
    await w.page.getByRole('button', { name: 'Import (1)' }).click();
    await expect.poll(() => w.page.getByRole('dialog').count()).toBe(0);
    expect(w.calls('create_note').map((c) => c.args.title)).toEqual(['dropped']);
  });

  it('imports a clean batch and closes; Escape or Cancel closes it otherwise', async () => {
    const w = await openNotes([], { more: { create_note: { value: noteRecord('i1') } } });
    await w.page.getByRole('button', { name: 'Import notes' }).click();
    await w.page.keyboard.press('Escape');
    await expect.poll(() => w.page.getByRole('dialog').count()).toBe(0);
    expect(w.calls('close_notes_window')).toHaveLength(0);
    await w.page.getByRole('button', { name: 'Import notes' }).click();
    await w.page.getByTestId('import-files').setInputFiles([file('one.md', 'one'), file('two.mdx', 'two')]);
    const reads = w.calls('get_notes').length;
    await w.page.getByRole('button', { name: 'Import (2)' }).click();
    await expect.poll(() => w.page.getByRole('dialog').count()).toBe(0);
    expect(w.calls('create_note').map((c) => c.args.title)).toEqual(['one', 'two']);
    await expect.poll(() => w.calls('get_notes').length).toBeGreaterThan(reads);
  });
});
