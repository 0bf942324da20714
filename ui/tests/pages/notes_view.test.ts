// A note opened in the Notes window: saving as the user types, the source chips, the transcript and
// Q&A tabs, regeneration, and the exports.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { clipboardOf, type Window } from '../support/harness';
import { collectEvents, noteRecord, openNotes, type NoteRecord, type ProductEvent } from '../support/notes';

async function open(w: Window, id: string) {
  await w.page.locator(`[data-note-id="${id}"] .note-title`).click();
  await w.page.locator('.note-detail').waitFor();
}

async function pauseClock(page: Page) {
  const now = await page.evaluate(() => Date.now());
  await page.clock.pauseAt(now + 1000);
}

const TRANSCRIPT = 'USER: Hello, thanks for having me today\nwe build desktop tools\nREMOTE: Tell me about your last project';
const auto = (id: string, fields: Partial<NoteRecord> = {}) => noteRecord(id, { noteType: 'automatic', transcript: TRANSCRIPT, ...fields });

describe('Note view saving', () => {
  it('opening and closing saves nothing; three seconds of typing save once; Back flushes a pending save', async () => {
    const w = await openNotes([noteRecord('a', { content: '<p>Start</p>', tags: 'Work' })], { clock: true, more: { update_note: { value: noteRecord('a') } } });
    await open(w, 'a');
    await w.page.getByRole('button', { name: '← Back to list' }).click();
    await open(w, 'a');
    await pauseClock(w.page);
    await w.page.locator('.note-detail .ProseMirror').click();
    await w.page.keyboard.press('End');
    for (let i = 0; i < 6; i += 1) {
      await w.page.keyboard.type('x');
      await w.page.clock.runFor(500);
    }
    await w.page.clock.runFor(499);
    expect(w.calls('update_note')).toHaveLength(0);
    await w.page.clock.runFor(2);
    await expect.poll(() => w.calls('update_note').length).toBe(1);
    expect(w.calls('update_note')[0]!.args).toMatchObject({ id: 'a', title: 'Note a', content: '<p>Startxxxxxx</p>', tags: 'Work' });
    await w.page.keyboard.type('y');
    await w.page.getByRole('button', { name: '← Back to list' }).click();
    await expect.poll(() => w.calls('update_note').length).toBe(2);
    expect(w.calls('update_note')[1]!.args).toMatchObject({ content: '<p>Startxxxxxxy</p>' });
  });

  it('a failed save keeps the text and says so', async () => {
    const w = await openNotes([noteRecord('a', { content: '<p>Start</p>' })], { more: { update_note: { error: 'disk full' } } });
    await open(w, 'a');
    await w.page.locator('.note-detail .ProseMirror').click();
    await w.page.keyboard.type('!');
    await w.page.getByText('disk full').waitFor();
    await w.page.locator('.note-save-state').getByText('Error saving note').waitFor();
    expect(await w.page.locator('.note-detail .ProseMirror').textContent()).toContain('!');
  });
});

describe('Note view of an automatic note', () => {
  it('a chip jumps to its transcript line; one past the end opens the tab only', async () => {
    const w = await openNotes([auto('s', { content: '<p>One<vrix-ref seg="1"></vrix-ref> Two<vrix-ref seg="5"></vrix-ref></p>' })]);
    await open(w, 's');
    const chips = w.page.locator('.note-detail .source-ref-chip');
    await expect.poll(() => chips.count()).toBe(2);
    await chips.first().click();
    await w.page.getByRole('heading', { name: 'Raw transcript' }).waitFor();
    expect(await w.page.locator('.transcript-line.is-highlighted').getAttribute('data-line')).toBe('1');
    // Speakers: You above the first line, nothing above its continuation, Other side above the third.
    expect(await w.page.locator('.transcript-speaker').allTextContents()).toEqual(['You', 'Other side']);
    await w.page.getByRole('tab', { name: 'Note' }).click();
    await w.page.locator('.note-detail .source-ref-chip').nth(1).click();
    await w.page.getByRole('heading', { name: 'Raw transcript' }).waitFor();
    expect(await w.page.locator('.transcript-line.is-highlighted').count()).toBe(0);
  });

  it('the Q&A tab shows a valid record as questions and answers and an invalid one as text', async () => {
    const qa = JSON.stringify([{ question: 'What did you build?', answer: 'A **desktop** tool', interrupted: true, followUps: [{ question: 'How long?', answer: 'Two years' }] }, { question: 'Second?', answer: 'Later' }]);
    const w = await openNotes([auto('q', { qa }), auto('r', { qa: '[{"question": 1}]' })]);
    await open(w, 'q');
    await w.page.getByRole('tab', { name: 'Q&A' }).click();
    await w.page.getByRole('heading', { name: 'Detected questions and Vrix answers' }).waitFor();
    await w.page.getByRole('button', { name: 'What did you build?' }).waitFor();
    expect(await w.page.locator('.qa-answer strong').first().textContent()).toBe('desktop');
    expect(await w.page.locator('.qa-badge').count()).toBe(1);
    await w.page.getByText('How long?').waitFor();
    // Only the first section starts open.
    expect(await w.page.getByText('Later').count()).toBe(0);
    await w.page.getByRole('button', { name: '← Back to list' }).click();
    await open(w, 'r');
    await w.page.getByRole('tab', { name: 'Q&A' }).click();
    expect(await w.page.locator('.qa-raw').textContent()).toBe('[{"question": 1}]');
  });

  it('an error note regenerated and replaced becomes editable and is stored as ready', async () => {
    const w = await openNotes([auto('e', { status: 'error', content: '' })], {
      more: { preview_note_summary: { value: { title: 'Fresh title', content: '<p>Fresh body</p>' } }, update_note: { value: auto('e') } },
    });
    await open(w, 'e');
    await w.page.locator('.note-body').getByText('Generation error').waitFor();
    await w.page.getByRole('button', { name: 'Regenerate summary' }).click();
    await w.page.getByLabel('Optional focus: more detail, decisions…').fill('  decisions  ');
    await w.page.getByRole('button', { name: 'Generate preview' }).click();
    await w.page.getByRole('heading', { name: 'Fresh title' }).waitFor();
    expect(w.calls('preview_note_summary')[0]!.args).toEqual({ id: 'e', token: 'session-token-1', instruction: 'decisions' });
    expect(w.calls('update_note')).toHaveLength(0);
    await w.page.getByRole('button', { name: 'Replace summary' }).click();
    expect(await w.page.getByLabel('Note title').inputValue()).toBe('Fresh title');
    await expect.poll(() => w.calls('update_note').length, { timeout: 5000 }).toBe(1);
    expect(w.calls('update_note')[0]!.args).toMatchObject({ id: 'e', status: 'ready', title: 'Fresh title', content: '<p>Fresh body</p>' });
  });

  it('in a short window a long preview keeps Replace within reach', async () => {
    const long = Array.from({ length: 30 }, (_, i) => `<p>Point ${i + 1} of the fresh summary</p>`).join('');
    const w = await openNotes([auto('s', { content: '<p>Mine</p>' })], {
      more: { preview_note_summary: { value: { title: 'Fresh', content: long } }, update_note: { value: auto('s') } },
    });
    // The Notes window as it is placed under the bar on a small screen.
    await w.page.setViewportSize({ width: 960, height: 411 });
    await open(w, 's');
    await w.page.getByRole('button', { name: 'Regenerate summary' }).click();
    await w.page.getByRole('button', { name: 'Generate preview' }).click();
    await w.page.getByRole('heading', { name: 'Fresh' }).waitFor();
    // Where a pointer can reach it without scrolling a clipped area by script.
    const replace = w.page.getByRole('button', { name: 'Replace summary' });
    const box = (await replace.boundingBox())!;
    expect(box.y + box.height).toBeLessThanOrEqual(411);
    const hit = await w.page.evaluate(([x, y]) => document.elementFromPoint(x!, y!)?.textContent, [box.x + box.width / 2, box.y + box.height / 2]);
    expect(hit).toBe('Replace summary');
    await w.page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
    expect(await w.page.getByLabel('Note title').inputValue()).toBe('Fresh');
  });

  it('a preview that comes after Keep my version is not shown, and a failed one says so', async () => {
    const w = await openNotes([auto('k', { content: '<p>Mine</p>' })], {
      clock: true,
      more: { preview_note_summary: [{ value: { title: 'Late', content: '<p>Late</p>' }, delay: 5000 }, { error: 'service_unavailable' }] },
    });
    await open(w, 'k');
    await pauseClock(w.page);
    await w.page.getByRole('button', { name: 'Regenerate summary' }).click();
    await w.page.getByRole('button', { name: 'Generate preview' }).click();
    await expect.poll(() => w.calls('preview_note_summary').length).toBe(1);
    await w.page.getByRole('button', { name: 'Keep my version' }).click();
    await w.page.clock.runFor(6000);
    await w.page.getByRole('button', { name: 'Regenerate summary' }).click();
    expect(await w.page.getByRole('heading', { name: 'Late' }).count()).toBe(0);
    await w.page.getByRole('button', { name: 'Generate preview' }).click();
    await w.page.locator('.regenerate-error').getByText('Generation error').waitFor();
    expect(await w.page.locator('.note-detail .ProseMirror').textContent()).toBe('Mine');
  });
});

describe('Note exports', () => {
  it('copies as Markdown with the Duration line', async () => {
    const w = await openNotes([noteRecord('m', { title: 'Sync', content: '<p>x</p>', duration: 5400 })]);
    await open(w, 'm');
    await w.page.getByRole('button', { name: 'Export' }).click();
    await w.page.getByRole('menuitem', { name: 'Copy as Markdown' }).click();
    await w.page.getByText('Note copied as Markdown').waitFor();
    const copied = await clipboardOf(w);
    expect(copied).toHaveLength(1);
    expect(copied[0]!.split('\n')).toEqual(['# Sync', expect.stringMatching(/^\*\*Date:\*\* /), '**Duration:** 5400s', '---', '<p>x</p>']);
  });

  it('prints an escaped title and the duration in minutes from a frame where no script of the note runs', async () => {
    const w = await openNotes(
      [noteRecord('p', { title: '<b>R&D</b>', content: '<p>Body</p><img src="x" onerror="window.parent.__pwned=1"><script>window.parent.__pwned=2</script>', duration: 5400 })],
      {
        beforeLoad: async (page) => {
          await page.addInitScript(() => {
            new MutationObserver((changes) => {
              for (const c of changes)
                for (const n of c.addedNodes)
                  if (n instanceof HTMLIFrameElement)
                    n.addEventListener('load', () => {
                      const win = n.contentWindow as unknown as { print: () => void };
                      win.print = () => {
                        (window as unknown as { __printed: string }).__printed = n.contentDocument!.documentElement.outerHTML;
                        (window as unknown as { __sandbox: string }).__sandbox = n.getAttribute('sandbox') ?? '';
                      };
                    });
            }).observe(document, { childList: true, subtree: true });
          });
        },
      },
    );
    await open(w, 'p');
    await w.page.getByRole('button', { name: 'Export' }).click();
    await w.page.getByRole('menuitem', { name: 'Export as PDF' }).click();
    await expect.poll(() => w.page.evaluate(() => (window as unknown as { __printed?: string }).__printed ?? '')).toContain('<h1>');
    const printed = await w.page.evaluate(() => (window as unknown as { __printed: string }).__printed);
    expect(printed).toContain('<title>&lt;b&gt;R&amp;D&lt;/b&gt;</title>');
    expect(printed).toContain('<h1>&lt;b&gt;R&amp;D&lt;/b&gt;</h1>');
    expect(printed).toMatch(/ · 90 min<\/div>/);
    expect(printed).toContain('<p>Body</p>');
    expect(printed).not.toMatch(/<script|onerror/i);
    expect(await w.page.evaluate(() => (window as unknown as { __sandbox: string }).__sandbox)).not.toContain('allow-scripts');
    expect(await w.page.evaluate(() => (window as unknown as { __pwned?: number }).__pwned)).toBeUndefined();
  });

  it('sends by mail through the desktop with an encoded link', async () => {
    const w = await openNotes([noteRecord('e', { title: 'A&B', content: '<p>x</p>' })]);
    await open(w, 'e');
    await w.page.getByRole('button', { name: 'Export' }).click();
    await w.page.getByRole('menuitem', { name: 'Send by email' }).click();
    await expect.poll(() => w.calls('open_external').length).toBe(1);
    expect(String(w.calls('open_external')[0]!.args.url)).toMatch(/^mailto:\?subject=Note%3A%20A%26B&body=Title%3A%20A%26B%0ADate%3A%20/);
  });
});

describe('Rewrite with AI', () => {
  it('a streamed reply offers Apply only once it ends; a second send meanwhile is ignored; Apply stores the body once', async () => {
    const events: ProductEvent[] = [];
    const w = await openNotes([noteRecord('m', { content: '<p>Rough notes</p>' })], {
      beforeLoad: (page) => collectEvents(page, events),
      more: { stream_chat: { value: null, delay: 60_000 }, update_note: { value: noteRecord('m', { content: '<p>Better <strong>notes</strong></p>' }) } },
    });
    await open(w, 'm');
    await w.page.getByRole('button', { name: 'Improve with AI' }).click();
    const prompt = w.page.getByPlaceholder('e.g. make it more concise, add bullet points...');
    await prompt.fill('make it better');
    await prompt.press('Enter');
    await expect.poll(() => w.calls('stream_chat').length).toBe(1);
    const sent = w.calls('stream_chat')[0]!.args as { messages: { role: string; content: string }[]; token: string; model?: string };
    expect(sent.token).toBe('session-token-1');
    expect(sent.model).toBeUndefined();
    expect(sent.messages.map((m) => m.role)).toEqual(['system', 'user']);
    expect(sent.messages[0]!.content).toContain('<p>Rough notes</p>');
    await prompt.fill('again');
    await prompt.press('Enter');
    await w.fire('text-chat-chunk', '<p>Better <strong>notes</strong>');
    await w.page.getByText('Better').first().waitFor();
    expect(await w.page.getByRole('button', { name: 'Apply' }).count()).toBe(0);
    await w.fire('text-chat-chunk', '<img src="https://tracker.example/x.png" onerror="window.__pwned=1"></p>');
    await w.fire('text-chat-end', { success: true, usage: null, model: 'm' });
    await w.page.getByRole('button', { name: 'Apply' }).click();
    await w.page.getByText('Note improved by AI').waitFor();
    expect(w.calls('stream_chat')).toHaveLength(1);
    expect(w.calls('update_note').map((c) => c.args)).toEqual([{ id: 'm', content: '<p>Better <strong>notes</strong></p>' }]);
    expect(await w.page.locator('.note-detail .ProseMirror').innerHTML()).toContain('Better <strong>notes</strong>');
    expect(events.filter((e) => e.event === 'notes.ai_chat_used').map((e) => e.properties)).toEqual([{ turnCount: 0 }]);
    expect(await w.page.evaluate(() => (window as unknown as { __pwned?: number }).__pwned)).toBeUndefined();
  });

  it('each finished reply has its own Apply, and it applies that reply', async () => {
    const w = await openNotes([noteRecord('m', { content: '<p>Rough notes</p>' })], {
      more: { stream_chat: { value: null, delay: 60_000 }, update_note: { value: noteRecord('m') } },
    });
    await open(w, 'm');
    await w.page.getByRole('button', { name: 'Improve with AI' }).click();
    const prompt = w.page.getByPlaceholder('e.g. make it more concise, add bullet points...');
    const replies = w.page.locator('.note-chat-panel .chat-message[data-from="assistant"]');
    await prompt.fill('shorter');
    await prompt.press('Enter');
    await w.fire('text-chat-chunk', '<p>First version</p>');
    await w.fire('text-chat-end', { success: true, usage: null, model: 'm' });
    await replies.first().getByRole('button', { name: 'Apply' }).waitFor();
    await prompt.fill('longer');
    await prompt.press('Enter');
    await expect.poll(() => w.calls('stream_chat').length).toBe(2);
    await w.fire('text-chat-chunk', '<p>Second version</p>');
    await replies.nth(1).getByText('Second version').waitFor();
    // While the second streams, only the first offers Apply.
    expect(await replies.nth(0).getByRole('button', { name: 'Apply' }).count()).toBe(1);
    expect(await replies.nth(1).getByRole('button', { name: 'Apply' }).count()).toBe(0);
    await w.fire('text-chat-end', { success: true, usage: null, model: 'm' });
    await replies.nth(1).getByRole('button', { name: 'Apply' }).waitFor();
    await replies.nth(0).getByRole('button', { name: 'Apply' }).click();
    await expect.poll(() => w.calls('update_note').map((c) => c.args)).toEqual([{ id: 'm', content: '<p>First version</p>' }]);
    await replies.nth(1).getByRole('button', { name: 'Apply' }).click();
    await expect.poll(() => w.calls('update_note').map((c) => c.args)).toEqual([
      { id: 'm', content: '<p>First version</p>' },
      { id: 'm', content: '<p>Second version</p>' },
    ]);
    // The panel stays open after applying.
    expect(await w.page.locator('.note-chat-panel').count()).toBe(1);
  });

  it('a failed turn leaves the note as it was and says why', async () => {
    const events: ProductEvent[] = [];
    const w = await openNotes([noteRecord('m', { content: '<p>Rough notes</p>' })], { beforeLoad: (page) => collectEvents(page, events), more: { stream_chat: { error: 'network timeout' } } });
    await open(w, 'm');
    await w.page.getByRole('button', { name: 'Improve with AI' }).click();
    const prompt = w.page.getByPlaceholder('e.g. make it more concise, add bullet points...');
    await prompt.fill('shorter');
    await prompt.press('Enter');
    await expect.poll(() => events.map((e) => e.event)).toContain('notes.ai_chat_failed');
    expect(await w.page.locator('.note-detail .ProseMirror').textContent()).toBe('Rough notes');
    expect(w.calls('update_note')).toHaveLength(0);
  });
});

describe('Note deleted elsewhere', () => {
  it('closes the opened note with a message', async () => {
    const w = await openNotes([noteRecord('a'), noteRecord('b')]);
    await open(w, 'a');
    w.reply('get_notes', { value: [noteRecord('b')] });
    await w.fire('notes:deleted', { id: 'a' });
    await w.page.getByText('Note deleted').waitFor();
    await w.page.locator('[data-note-id="b"]').waitFor();
    expect(await w.page.locator('.note-detail').count()).toBe(0);
  });
});
