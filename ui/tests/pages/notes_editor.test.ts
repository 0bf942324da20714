// The note editor in the Notes window: what typing and the toolbar store, what pasting hostile HTML
// leaves, and a new note with tags created once.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { noteRecord, openNotes } from '../support/notes';

async function paste(page: Page, html: string) {
  await page.locator('.ProseMirror').evaluate((el, h) => {
    const data = new DataTransfer();
    data.setData('text/html', h);
    data.setData('text/plain', 'x');
    el.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
  }, html);
}

async function newNote(w: Awaited<ReturnType<typeof openNotes>>, title: string) {
  await w.page.getByRole('button', { name: 'Create note' }).first().click();
  await w.page.getByRole('heading', { name: 'New manual note' }).waitFor();
  await w.page.getByPlaceholder('Note title').fill(title);
  await w.page.locator('.ProseMirror').click();
}

const created = noteRecord('new1', { title: 'T' });

describe('Note editor', () => {
  it('typing, bold, a task list and a pasted table are stored as the editor HTML, with the tags, once', async () => {
    const w = await openNotes([], { more: { create_note: { value: created, delay: 200 } } });
    await newNote(w, '  Plan  ');
    await w.page.keyboard.type('Hello ');
    await w.page.keyboard.press('Control+b');
    await w.page.keyboard.type('bold');
    await w.page.keyboard.press('Control+b');
    await w.page.keyboard.press('Enter');
    await w.page.locator('[data-tooltip="Lists"]').click();
    await w.page.getByRole('menuitem', { name: 'Task List' }).click();
    await w.page.keyboard.type('todo');
    await w.page.keyboard.press('Enter');
    await w.page.keyboard.press('Enter');
    await paste(w.page, '<table><tr><th>h</th></tr><tr><td>c</td></tr></table>');
    await w.page.getByPlaceholder('Add tags...').fill('Work');
    await w.page.keyboard.press('Enter');
    const create = w.page.locator('.note-create').getByRole('button', { name: 'Create note' });
    // Two presses before the first answer: one note.
    await create.evaluate((b: HTMLButtonElement) => {
      b.click();
      b.click();
    });
    await expect.poll(() => w.calls('create_note').length).toBe(1);
    const args = w.calls('create_note')[0]!.args;
    expect(args).toMatchObject({ title: 'Plan', tags: 'Work', noteType: 'manual', status: 'ready' });
    expect(args.content).toBe(
      '<p>Hello <strong>bold</strong></p>' +
        '<ul data-type="taskList"><li data-checked="false" data-type="taskItem"><label><input type="checkbox"><span></span></label><div><p>todo</p></div></li></ul>' +
        '<table style="min-width: 25px;"><colgroup><col style="min-width: 25px;"></colgroup><tbody><tr><th><p>h</p></th></tr><tr><td><p>c</p></td></tr></tbody></table>',
    );
    await w.page.getByText('Note created successfully').waitFor();
    expect(w.calls('create_note')).toHaveLength(1);
  });
});

// Each row: hostile HTML, and what must not be left of it.
const HOSTILE: [string, string, RegExp][] = [
  ['a script', '<p>a</p><script>window.__pwned = 1</script>', /<script/i],
  ['an event handler', '<p onmouseover="window.__pwned=1">b</p><img src="data:image/png;base64,iVBORw0KGgo=" onerror="window.__pwned=1">', /\son\w+=/i],
  ['a javascript link', '<p><a href="javascript:window.__pwned=1">c</a></p>', /javascript:/i],
  ['a remote image', '<p>d</p><img src="https://tracker.example/p.png">', /tracker\.example/],
  ['an SVG with a script', '<svg><script>window.__pwned=1</script><circle r="1"/></svg><p>e</p>', /<svg|<script/i],
  ['style tricks', '<p style="position:fixed;inset:0;background:url(https://tracker.example/b.png)">f</p><style>*{display:none}</style>', /fixed|url\(|<style/i],
  ['a frame and a form', '<iframe src="https://tracker.example/"></iframe><form action="https://tracker.example/"><input></form><p>g</p>', /<iframe|<form|tracker/i],
];

// A 2 × 1 red picture, shown at 200 × 100.
const PICTURE = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAIAAAABCAIAAAB7QOjdAAAADUlEQVR4nGP4z8AARAAI/gH/xp559wAAAABJRU5ErkJggg==';

async function dragHandle(page: Page, side: string, dx: number) {
  const handle = page.locator(`.note-detail [data-resize-handle="${side}"]`);
  const box = (await handle.boundingBox())!;
  const x = box.x + box.width / 2;
  const y = box.y + box.height / 2;
  await page.mouse.move(x, y);
  await page.mouse.down();
  await page.mouse.move(x + dx / 2, y, { steps: 4 });
  await page.mouse.move(x + dx, y, { steps: 4 });
  await page.mouse.up();
}

describe('Image resize', () => {
  it('dragging a handle keeps the aspect ratio, stops at the minimum, and the size is stored and shown again', async () => {
    const body = `<p>Pic</p><img src="${PICTURE}" width="200" height="100">`;
    const w = await openNotes([noteRecord('i', { content: body })], { more: { update_note: { value: noteRecord('i') } } });
    await w.page.locator('[data-note-id="i"] .note-title').click();
    const img = w.page.locator('.note-detail .ProseMirror img');
    await img.waitFor();
    const size = () => img.evaluate((el: HTMLImageElement) => [el.offsetWidth, el.offsetHeight]);
    expect(await size()).toEqual([200, 100]);
    // Far past the floor: the height reaches 50 first, and the width follows the ratio.
    await dragHandle(w.page, 'right', -300);
    expect(await size()).toEqual([100, 50]);
    await dragHandle(w.page, 'right', 40);
    expect(await size()).toEqual([140, 70]);
    // A slow machine may also save the first size on the way; the last save holds the final one.
    const saved = `<p>Pic</p><img src="${PICTURE}" width="140" height="70">`;
    await expect.poll(() => String(w.calls('update_note').at(-1)?.args.content)).toBe(saved);
    // Reopened from what was stored, the picture has its new size.
    await w.page.getByRole('button', { name: '← Back to list' }).click();
    const stored = noteRecord('i', { content: saved });
    w.reply('get_notes', { value: [stored] });
    await w.fire('notes:updated', stored);
    await w.page.locator('[data-note-id="i"] .note-title').click();
    await img.waitFor();
    expect(await size()).toEqual([140, 70]);
  });
});

describe('Hostile HTML', () => {
  it('pasted into a note is stripped before it is stored or shown, runs nothing and loads nothing', async () => {
    const w = await openNotes([], { more: { create_note: { value: created } } });
    await newNote(w, 'Hostile');
    for (const [, html] of HOSTILE) await paste(w.page, html);
    await w.page.locator('.note-create').getByRole('button', { name: 'Create note' }).click();
    await expect.poll(() => w.calls('create_note').length).toBe(1);
    const content = String(w.calls('create_note')[0]!.args.content);
    for (const [name, , left] of HOSTILE) expect(content, name).not.toMatch(left);
    // The text itself stays.
    expect(content.replace(/<[^>]+>/g, '')).toBe('abcdefg');
    expect(await w.page.evaluate(() => (window as unknown as { __pwned?: number }).__pwned)).toBeUndefined();
  });

  it('stored in a note is stripped when shown in a card and in the editor', async () => {
    const stored = HOSTILE.map(([, html]) => html).join('');
    const w = await openNotes([noteRecord('h', { content: stored })], { more: { update_note: { value: noteRecord('h') } } });
    const card = w.page.locator('[data-note-id="h"] .ProseMirror');
    await card.waitFor();
    for (const [name, , left] of HOSTILE) expect(await card.innerHTML(), name).not.toMatch(left);
    await w.page.locator('[data-note-id="h"] .note-title').click();
    const editor = w.page.locator('.note-detail .ProseMirror');
    await editor.waitFor();
    for (const [name, , left] of HOSTILE) expect(await editor.innerHTML(), name).not.toMatch(left);
    // A link click hands nothing but web and mail addresses to the desktop.
    await editor.getByText('c', { exact: true }).click();
    expect(w.calls('open_external')).toHaveLength(0);
    expect(await w.page.evaluate(() => (window as unknown as { __pwned?: number }).__pwned)).toBeUndefined();
    // Opening the note was no edit.
    await w.page.getByRole('button', { name: '← Back to list' }).click();
    expect(w.calls('update_note')).toHaveLength(0);
  });
});
