// The Listen window's context editor and session preferences against a fake native side: the
// description's automatic save and draft, the close step's summary, documents, the screen
// analysis, the indicators, and the preferences and spoken languages.
import { describe, expect, it } from 'vitest';
import type { Replies, Window } from '../support/harness';
import { LISTEN_REPLIES, openListen } from '../support/listen';

const base: Replies = {
  ...LISTEN_REPLIES,
  get_listen_context: { value: { description: 'Stored text', mode: 'interview', responseStyle: 'structured', spokenLanguages: ['fr'] } },
  get_listen_context_sources: { value: { isActive: false, context: null, documents: null } },
  get_resume_status: { value: { fileName: 'cv.pdf', updatedAt: 1, thumbnail: null } },
  get_context_attachments: { value: [] },
  get_resume_context: { value: 'Ada Lovelace, engineer.' },
  summarize_listen_context: { value: 'summary' },
};

async function listen(replies: Replies = {}, storage: Record<string, string> = {}): Promise<Window> {
  const w = await openListen({ ...base, ...replies }, { clock: true, storage });
  // The page settles before its time is held.
  await w.page.getByRole('button', { name: 'Context', exact: true }).waitFor();
  await w.page.clock.pauseAt(new Date('2026-01-05T09:01:00Z'));
  return w;
}

const field = (w: Window) => w.page.getByLabel('What is this for? (optional)');
const openContext = async (w: Window) => {
  await w.page.getByRole('button', { name: 'Context', exact: true }).click();
  await field(w).waitFor();
};
const descriptionSaves = (w: Window) =>
  w.calls('update_listen_context').map((c) => (c.args as { context: Record<string, unknown> }).context).filter((c) => 'description' in c);

describe('context editor', () => {
  it('800 ms of quiet saves once; the draft survives a reload until saved', async () => {
    const w = await listen();
    await openContext(w);
    await expect.poll(() => field(w).inputValue()).toBe('Stored text');
    await field(w).fill('Interview at Acme');
    await w.page.clock.runFor(500);
    await field(w).fill('Interview at Acme, second round');
    await w.page.clock.runFor(799);
    expect(descriptionSaves(w)).toEqual([]);
    expect(await w.page.evaluate(() => localStorage.getItem('vrix.listen.context.description.draft'))).toBe('Interview at Acme, second round');
    // The window goes before its save was due; the next one finds the draft.
    await w.page.close();
    // The desktop's clock is shared by its pages: let it run while the next page loads.
    await w.desktop.context.clock.resume();
    const again = await w.desktop.openWindow({ route: 'listen', replies: base });
    await again.page.getByRole('button', { name: 'Context', exact: true }).waitFor();
    await again.page.clock.pauseAt(new Date('2026-01-05T09:05:00Z'));
    expect(descriptionSaves(again)).toEqual([]);
    await openContext(again);
    await expect.poll(() => field(again).inputValue()).toBe('Interview at Acme, second round');
    await again.page.clock.runFor(800);
    await expect.poll(() => descriptionSaves(again)).toEqual([{ description: 'Interview at Acme, second round' }]);
    await again.page.getByText('Saved automatically').waitFor();
    expect(await again.page.evaluate(() => localStorage.getItem('vrix.listen.context.description.draft'))).toBeNull();
    await again.page.clock.runFor(2_000);
    expect(descriptionSaves(again)).toHaveLength(1);
  });

  it('closing within 800 ms saves once and asks for the summary', async () => {
    const w = await listen();
    await openContext(w);
    await expect.poll(() => field(w).inputValue()).toBe('Stored text');
    await field(w).fill('  New text  ');
    await w.page.getByRole('button', { name: 'Back to start' }).click();
    await expect.poll(() => w.calls('summarize_listen_context').map((c) => c.args)).toEqual([{ token: 'session-token-1', description: 'New text' }]);
    await w.page.clock.runFor(2_000);
    expect(descriptionSaves(w)).toEqual([{ description: 'New text' }]);
    expect(await w.page.evaluate(() => localStorage.getItem('vrix.listen.context.description.draft'))).toBeNull();
  });

  it('Escape closes the editor like "Back to start"', async () => {
    const w = await listen();
    await openContext(w);
    await field(w).fill('Typed then Escape');
    await w.page.keyboard.press('Escape');
    await expect.poll(() => descriptionSaves(w)).toEqual([{ description: 'Typed then Escape' }]);
    await w.page.getByRole('heading', { name: 'What are you doing?' }).waitFor();
  });

  it('in "My voice" no summary is asked for at close, even with a résumé stored', async () => {
    const v = await listen({}, { 'vrix-app-settings': JSON.stringify({ audioSource: 'mic', notchNotificationMode: 'inApp' }) });
    await openContext(v);
    await expect.poll(() => field(v).inputValue()).toBe('Stored text');
    await field(v).fill('Talking to myself');
    await v.page.getByRole('button', { name: 'Back to start' }).click();
    await expect.poll(() => descriptionSaves(v)).toEqual([{ description: 'Talking to myself' }]);
    expect(v.calls('summarize_listen_context')).toEqual([]);
  });

  it('no summary without documents or without a change; a failed summary with long documents warns of it', async () => {
    const w = await listen({ get_resume_status: { value: null } });
    await openContext(w);
    await field(w).fill('Changed');
    await w.page.getByRole('button', { name: 'Back to start' }).click();
    await expect.poll(() => descriptionSaves(w)).toHaveLength(1);
    expect(w.calls('summarize_listen_context')).toEqual([]);

    const long = await listen({ get_resume_context: { value: 'x'.repeat(15_001) }, summarize_listen_context: { error: 'backend_unavailable' } });
    await openContext(long);
    await long.page.getByText('These documents are long: Vrix only reads the beginning of them. Put your key answers first.').waitFor();
    await long.page.getByRole('button', { name: 'Back to start' }).click();
    // Nothing touched and nothing changed: no summary is due.
    await long.page.clock.runFor(1_000);
    expect(long.calls('summarize_listen_context')).toEqual([]);
    await openContext(long);
    await field(long).fill('Changed again');
    await long.page.getByRole('button', { name: 'Back to start' }).click();
    await long.page.getByText("Couldn't refresh the AI summary and your documents are long", { exact: false }).waitFor();
  });

  it('a failed save shows "Not saved…" and keeps the draft', async () => {
    const w = await listen({ update_listen_context: { error: 'disk full' } });
    await openContext(w);
    await field(w).fill('Keep me');
    await w.page.clock.runFor(800);
    await w.page.getByText('Not saved — check your connection').waitFor();
    await w.page.getByText('Context update failed').waitFor();
    await w.page.getByRole('button', { name: 'Back to start' }).click();
    await w.page.clock.runFor(1_000);
    expect(await w.page.evaluate(() => localStorage.getItem('vrix.listen.context.description.draft'))).toBe('Keep me');
  });

  it('a .docx goes without a token; a document that cannot be read shows its error and keeps the others', async () => {
    const w = await listen({
      'plugin:dialog|open': [{ value: '/home/u/Letter.DOCX' }, { value: '/home/u/scan.pdf' }],
      upload_context_attachment: [{ value: { id: 'a1', fileName: 'Letter.DOCX', updatedAt: 2, thumbnail: null } }, { error: 'This PDF has no text.', delay: 100 }],
      get_context_attachments: [{ value: [] }, { value: [] }, { value: [{ id: 'a1', fileName: 'Letter.DOCX', updatedAt: 2, thumbnail: null }] }],
    });
    await openContext(w);
    await w.page.getByRole('button', { name: 'Add document' }).click();
    await w.page.getByText('Letter.DOCX').waitFor();
    expect(w.calls('upload_context_attachment').map((c) => c.args)).toEqual([{ filePath: '/home/u/Letter.DOCX', token: null }]);
    await w.page.getByRole('button', { name: 'Add document' }).click();
    await w.page.getByText('Reading the document…').waitFor();
    await w.page.clock.runFor(100);
    await w.page.locator('.listen-context-chip.is-error').filter({ hasText: 'scan.pdf' }).filter({ hasText: 'This PDF has no text.' }).waitFor();
    expect(w.calls('upload_context_attachment')[1]!.args).toEqual({ filePath: '/home/u/scan.pdf', token: 'session-token-1' });
    expect(await w.page.getByText('Letter.DOCX').count()).toBe(1);
  });

  it('Remove Vision stores the description as typed and an empty screen analysis; the row goes', async () => {
    const w = await listen({
      get_listen_context_sources: [{ value: { isActive: false, context: { screenContext: 'A code editor' }, documents: null } }, { value: { isActive: false, context: { screenContext: '' }, documents: null } }],
    });
    await openContext(w);
    await field(w).fill('  Typed  ');
    await w.page.getByRole('button', { name: 'Remove Vision' }).click();
    await expect.poll(() => w.calls('update_listen_context').map((c) => c.args)).toContainEqual({ context: { description: 'Typed', screenContext: '' } });
    await expect.poll(() => w.page.getByText('Last Vision analysis').count()).toBe(0);
  });

  it('the indicators: the green dot, the Ready link and the editor footer', async () => {
    const w = await listen({ get_context_attachments: { value: [{ id: 'a', fileName: 'a.pdf', updatedAt: 1, thumbnail: null }, { id: 'b', fileName: 'b.pdf', updatedAt: 1, thumbnail: null }] } });
    await w.page.getByTestId('listen-context-dot').waitFor();
    await w.page.getByRole('button', { name: 'CV + 2 docs + description · Edit' }).click();
    await w.page.getByText('Vrix will use: Interview mode · CV · 2 documents · description').waitFor();
  });
});

describe('session settings', () => {
  const openSettings = async (w: Window) => {
    await w.page.getByRole('button', { name: 'Settings', exact: true }).click();
  };

  it('each preference writes its one member; the stored style shows as chosen', async () => {
    const w = await listen();
    await openSettings(w);
    // Escape closes the popover; the button opens it again.
    await w.page.keyboard.press('Escape');
    await expect.poll(() => w.page.getByRole('group', { name: 'Response style' }).count()).toBe(0);
    await openSettings(w);
    const style = w.page.getByRole('group', { name: 'Response style' });
    await expect.poll(() => style.getByRole('button', { name: 'Structured' }).getAttribute('aria-pressed')).toBe('true');
    await w.page.getByRole('group', { name: 'Vocabulary level' }).getByRole('button', { name: 'Advanced' }).click();
    await w.page.getByRole('group', { name: 'Response length' }).getByRole('button', { name: 'Short' }).click();
    await style.getByRole('button', { name: 'Natural' }).click();
    await expect.poll(() => w.calls('update_listen_context').map((c) => c.args).filter((a) => !('mode' in (a as { context: object }).context))).toEqual([
      { context: { vocabularyLevel: 'advanced' } },
      { context: { responseLength: 'short' } },
      { context: { responseStyle: 'natural' } },
    ]);
  });

  it('spoken languages: a language toggles, Automatic sends the empty list', async () => {
    const w = await listen();
    await openSettings(w);
    const group = w.page.getByRole('group', { name: 'Spoken languages' });
    await expect.poll(() => group.getByRole('button', { name: 'Français' }).getAttribute('aria-pressed')).toBe('true');
    await group.getByRole('button', { name: 'English' }).click();
    await expect.poll(() => group.getByRole('button', { name: 'English' }).getAttribute('aria-pressed')).toBe('true');
    await group.getByRole('button', { name: 'Automatic' }).click();
    await expect.poll(() => group.getByRole('button', { name: 'Automatic' }).getAttribute('aria-pressed')).toBe('true');
    const spoken = w.calls('update_listen_context').map((c) => (c.args as { context: Record<string, unknown> }).context).filter((c) => 'spokenLanguages' in c);
    expect(spoken).toEqual([{ spokenLanguages: ['fr', 'en'] }, { spokenLanguages: [] }]);
  });

  it('a failed read shows the alert and the retry button, which reads again', async () => {
    const w = await listen({ get_listen_context: { error: 'db locked' } });
    await openSettings(w);
    await w.page.getByText('Could not load or save languages. Please try again.').waitFor();
    w.reply('get_listen_context', { value: { spokenLanguages: ['de'] } });
    await w.page.getByRole('button', { name: 'Retry', exact: true }).click();
    await expect.poll(() => w.page.getByRole('button', { name: 'Retry', exact: true }).count()).toBe(0);
    await expect.poll(() => w.page.getByRole('group', { name: 'Spoken languages' }).getByRole('button', { name: 'Deutsch' }).getAttribute('aria-pressed')).toBe('true');
  });
});

describe('guided context chat', () => {
  const chunk = (w: Window, text: string) => w.desktop.fire('text-chat-chunk', text, 'listen');
  const end = (w: Window, success = true) => w.desktop.fire('text-chat-end', { success, usage: null, model: 'm' }, 'listen');
  const openAssistant = async (w: Window) => {
    await openContext(w);
    await w.page.getByRole('button', { name: 'Fill with AI' }).click();
  };
  const input = (w: Window) => w.page.getByPlaceholder("Let's prepare for this interview or meeting together…");

  it('sends the prompt and the conversation; a ready reply offers Apply, which fills the description', async () => {
    const w = await listen({ stream_chat: { value: null } });
    await openAssistant(w);
    // Another stream's events before this chat sends anything are not its own.
    await chunk(w, 'someone else');
    await input(w).fill('Interview at Acme for a backend role');
    await input(w).press('Enter');
    await expect.poll(() => w.calls('stream_chat').length).toBe(1);
    const sent = w.calls('stream_chat')[0]!.args as { messages: { role: string; content: string }[]; token: string };
    expect(sent.token).toBe('session-token-1');
    expect(sent.messages.map((m) => m.role)).toEqual(['system', 'assistant', 'user']);
    expect(sent.messages[0]!.content).toContain('ATTACHED DOCUMENT CONTENT:\nAda Lovelace, engineer.');
    expect(sent.messages[2]!.content).toBe('Interview at Acme for a backend role');
    // A JSON-looking reply is not shown raw while it streams.
    await chunk(w, '```json\n{"message":"This context is ready to use in Listen.","status":"ready",');
    await chunk(w, '"choices":[],"context":"Backend interview at Acme"}\n```');
    expect(await w.page.getByText('"status"', { exact: false }).count()).toBe(0);
    await end(w);
    // The assistant's message: the context, then the conclusion.
    await w.page.locator('.chat-interface').getByText('This context is ready to use in Listen.', { exact: false }).waitFor();
    expect(await w.page.locator('.chat-interface').getByText('Backend interview at Acme', { exact: false }).count()).toBeGreaterThan(0);
    expect(await w.page.getByText('someone else').count()).toBe(0);
    await w.page.getByRole('button', { name: 'Apply', exact: true }).click();
    await expect.poll(() => field(w).inputValue()).toBe('Backend interview at Acme');
  });

  it('a 401 refreshes the token, keeps it and sends once more; a reply outside the protocol is text and changes nothing', async () => {
    const w = await listen({
      stream_chat: [{ error: 'HTTP 401 Unauthorized' }, { value: null }],
      refresh_token: { value: 'fresh-token' },
      save_token: { value: null },
    });
    await openAssistant(w);
    await input(w).fill('Hello');
    await input(w).press('Enter');
    await expect.poll(() => w.calls('stream_chat').map((c) => (c.args as { token: string }).token)).toEqual(['session-token-1', 'fresh-token']);
    expect(w.calls('refresh_token').map((c) => c.args)).toEqual([{ token: 'session-token-1' }]);
    expect(w.calls('save_token').map((c) => c.args)).toEqual([{ token: 'fresh-token' }]);
    await chunk(w, '{"message": broken');
    await end(w);
    await w.page.getByText('I could not understand that response. Please try again.').waitFor();
    expect(await w.page.getByRole('button', { name: 'Apply', exact: true }).count()).toBe(0);
    await w.page.getByRole('button', { name: 'Back to the form' }).click();
    await expect.poll(() => field(w).inputValue()).toBe('Stored text');
  });
});
