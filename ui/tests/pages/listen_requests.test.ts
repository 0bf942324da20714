// The Listen window's questions against a fake native side: the list, the Answer and Retry
// controls, follow-ups and pinning, the request limit, and answers that try to act in the page.
import { describe, expect, it } from 'vitest';
import { type Replies, type Window } from '../support/harness';
import { listenRequest, openListen } from '../support/listen';

const rec = listenRequest;

// A stored conversation as the native side lists it.
function conversationRecord(id: string, messages: [string, string][], extra: Record<string, unknown> = {}) {
  return {
    id,
    title: `Session ${id}`,
    type: 'listen',
    createdAt: 1_767_600_000_000,
    updatedAt: 1_767_603_600_000,
    totalTokens: 0,
    noteIds: null,
    tags: null,
    pinned: false,
    messages: messages.map(([role, content], i) => ({ id: `${id}-m${i}`, conversationId: id, role, content, timestamp: 1_767_603_600_000 + i, type: 'audio', tokensUsed: null, audioUrl: null, imageUrl: null, model: null })),
    ...extra,
  };
}

const ANSWERED = rec('r1', {
  status: 'answered',
  answer: 'I built a desktop assistant. It listens and answers. It took a year.',
  generationId: 'g1',
  generationOrder: 1,
  suggestions: [{ label: 'Give an example', instruction: 'Give a concrete example' }],
});
const INCOMPLETE = rec('r2', { status: 'incomplete', answer: 'Two years', generationId: 'g2', generationOrder: 2 });

// The Listen window's usual answers, with two stored requests.
async function listen(replies: Replies = {}): Promise<Window> {
  return openListen({ get_listen_requests: { value: [ANSWERED, INCOMPLETE] }, ...replies });
}

const panel = (w: Window) => w.page.getByRole('complementary', { name: 'Questions' });
const questionButton = (w: Window, id: string) => panel(w).getByRole('button', { name: new RegExp(`Question ${id}\\?`) });
const shownQuestion = (w: Window) => w.page.locator('.listen-question-area .listen-live-question').textContent();
const startSession = async (w: Window) => {
  await w.page.getByRole('button', { name: 'Start', exact: true }).first().click();
  await w.page.getByRole('button', { name: 'Pause' }).waitFor();
};

describe('questions and answers', () => {
  it('Retry is disabled until listening and while paused; a refused promote shows the alert', async () => {
    const w = await listen({ promote_listen_request: { error: 'no_session' } });
    await questionButton(w, 'r2').click();
    const retry = w.page.getByRole('button', { name: 'Retry' });
    await expect.poll(() => retry.isDisabled()).toBe(true);
    await startSession(w);
    await expect.poll(() => retry.isDisabled()).toBe(false);
    await w.page.getByRole('button', { name: 'Pause' }).click();
    await expect.poll(() => retry.isDisabled()).toBe(true);
    await w.page.getByRole('button', { name: 'Resume' }).click();
    await retry.click();
    await w.page.getByRole('alert').filter({ hasText: 'Could not queue this request. Check that Listen is running and try again.' }).waitFor();
    expect(w.calls('promote_listen_request').map((c) => c.args)).toEqual([{ requestId: 'r2' }]);
  });

  it('a follow-up pins its own request while it is sent, then the new one; Back to live returns', async () => {
    const created = rec('r3', { parentId: 'r1', status: 'queued', question: 'Question r3?', version: 1 });
    const w = await listen({ follow_up_listen_request: { value: created } });
    await startSession(w);
    // Following: the latest requested answer.
    await expect.poll(() => shownQuestion(w)).toBe('Question r2?');
    await questionButton(w, 'r1').click();
    await expect.poll(() => shownQuestion(w)).toBe('Question r1?');
    await w.page.getByRole('button', { name: 'Give an example' }).click();
    await expect.poll(() => shownQuestion(w)).toBe('Question r3?');
    expect(w.calls('follow_up_listen_request').map((c) => c.args)).toEqual([{ parentId: 'r1', instruction: 'Give a concrete example' }]);
    // A newer live answer does not take the pinned follow-up away.
    await w.fire('realtime:request-updated', rec('r4', { status: 'generating', generationId: 'g4', generationOrder: 4 }));
    await expect.poll(() => panel(w).getByRole('button').count()).toBe(4);
    expect(await shownQuestion(w)).toBe('Question r3?');
    await w.page.getByRole('button', { name: 'Original answer' }).click();
    await expect.poll(() => shownQuestion(w)).toBe('Question r1?');
    await w.page.getByRole('button', { name: 'Back to live' }).click();
    await expect.poll(() => shownQuestion(w)).toBe('Question r4?');
    await w.page.getByText('Live', { exact: true }).waitFor();
  });

  it('Key points shows the verbatim cues as a list, waits while streaming, and the view is kept across requests', async () => {
    const w = await listen({ get_listen_requests: { value: [] } });
    await startSession(w);
    await w.fire('realtime:request-updated', { ...ANSWERED, cues: ['It listens and answers', 'not in the answer'] });
    await w.page.getByRole('group', { name: 'Answer display' }).getByRole('button', { name: 'Key points' }).click();
    await w.page.getByText('Keep the thread, use your own words.').waitFor();
    expect((await w.page.locator('.listen-key-points li').allTextContents()).map((p) => p.trim())).toEqual(['It listens and answers']);
    await w.fire('realtime:request-updated', rec('r5', { status: 'generating', generationId: 'g5', generationOrder: 5, answer: 'Streaming so far.' }));
    await w.page.getByText('Key points appear when the answer is complete.').waitFor();
    await w.page.getByText('Streaming so far.').waitFor();
    expect(await w.page.getByRole('button', { name: 'Key points' }).getAttribute('aria-pressed')).toBe('true');
  });

  it('a typed follow-up that is refused keeps its text', async () => {
    const w = await listen({ follow_up_listen_request: { error: 'no_session' } });
    await startSession(w);
    await questionButton(w, 'r1').click();
    const input = w.page.getByRole('textbox', { name: 'Ask a follow-up about this answer…' });
    await input.fill('  And then?  ');
    await input.press('Enter');
    await w.page.getByRole('alert').filter({ hasText: 'Could not queue this request.' }).waitFor();
    expect(await input.inputValue()).toBe('  And then?  ');
    expect(w.calls('follow_up_listen_request').map((c) => c.args)).toEqual([{ parentId: 'r1', instruction: 'And then?' }]);
  });

  it('an older version never rolls an answer back, and 200 requests show the limit above the list', async () => {
    const many = Array.from({ length: 200 }, (_, i) => rec(`m${i}`));
    const w = await listen({ get_listen_requests: { value: [ANSWERED, ...many.slice(1)] } });
    await startSession(w);
    await panel(w).getByText('This session has reached 200 requests.', { exact: false }).waitFor();
    expect(await panel(w).getByRole('button').count()).toBe(200);
    await w.fire('realtime:request-updated', { ...ANSWERED, version: 5, answer: 'Version five of the answer.' });
    await w.fire('realtime:request-updated', { ...ANSWERED, version: 3, answer: 'Version three of the answer.' });
    await w.page.getByText('Version five of the answer.').waitFor();
    expect(await w.page.getByText('Version three of the answer.').count()).toBe(0);
  });
});

// Answers are written from what the other party says: none of these may run, load or navigate.
const HOSTILE = [
  'Start of the answer.',
  '',
  '<script>window.__pwned = "script"</script>',
  '<img src=x onerror="window.__pwned = \'img\'">',
  '<svg onload="window.__pwned = \'svg\'"><circle r="1"/></svg>',
  '[js](javascript:window.__pwned="js") [ent](&#106;avascript&#58;window.__pwned="ent") [html](data:text/html,<script>parent.__pwned=1</script>) [vb](vbscript:msgbox(1))',
  '<a href="jav&#x09;ascript:window.__pwned=\'tab\'">tab</a> <javascript:window.__pwned=1> <https://example.org/auto>',
  '<iframe srcdoc="<script>parent.__pwned=\'frame\'</script>"></iframe>',
  '<form action="https://evil.example/"><button>go</button></form>',
  '<style>body { display: none }</style>',
  '![remote](https://tracker.example/pixel.png) ![svg](data:image/svg+xml,<svg onload=parent.__pwned=1>)',
  '<math><mtext><table><mglyph><style><img src=x onerror="window.__pwned=\'mxss\'">',
  '',
  '$$\\href{javascript:window.__pwned="katex"}{click} \\url{https://tracker.example/u} + x^2$$',
  '',
  '```html',
  '<img src=x onerror="window.__pwned=\'code\'">',
  '```',
  '',
  'See [the site](https://example.com/page) for more.',
].join('\n');

// What in the rendered answer could act: elements that run, load or submit, event handlers,
// styling, and addresses other than https/mailto links and raster data images. The formula and code
// passes add MathML, KaTeX's wrapper class and token colours; only those are let through, and only
// inside what they drew.
const actors = (w: Window, selector: string) =>
  w.page.locator(selector).first().evaluate((root) => {
    const found: string[] = [];
    const COLOURS = /^(?:(?:color|background-color|font-style|font-weight|text-decoration): [^;:()]+(?:\([\d, .]+\))?;\s*)+$/;
    for (const el of Array.from(root.querySelectorAll('.ai-block *'))) {
      const tag = el.tagName.toLowerCase();
      const inMath = el.closest('[data-rendered="math"]') !== null;
      const inCode = el.closest('pre[data-rendered="code"]') !== null;
      if (['script', 'iframe', 'frame', 'object', 'embed', 'form', 'style', 'svg', 'link', 'meta', 'base', 'input'].includes(tag) && !(tag === 'input' && el.hasAttribute('disabled'))) found.push(tag);
      if (tag === 'math' && !inMath) found.push(tag);
      for (const a of Array.from(el.attributes)) {
        if (/^on/i.test(a.name) || ['id', 'name', 'target', 'srcdoc', 'action', 'xlink:href', 'formaction'].includes(a.name)) found.push(`${tag}[${a.name}]`);
        if (a.name === 'style' && !((inCode || el.matches('pre[data-rendered="code"]')) && COLOURS.test(a.value))) found.push(`${tag}[style=${a.value}]`);
        if (a.name === 'href' && !/^(?:https:|mailto:)/.test(a.value)) found.push(`href=${a.value}`);
        if (a.name === 'src' && !/^data:image\/(?:png|jpeg|gif|webp);/.test(a.value)) found.push(`src=${a.value}`);
        // The renderer's own marks: KaTeX's classes, highlighted lines, and the copy button it adds to a drawn block.
        const generated = (inMath && /^katex(?:-\w+)?$/.test(a.value)) || (inCode && a.value === 'line') || (inCode && tag === 'button' && a.value === 'ai-code-copy');
        if (a.name === 'class' && !generated && !(tag === 'code' && /^language-/.test(a.value))) found.push(`${tag}.${a.value}`);
      }
    }
    // Both passes ran: the formula is MathML, the code block is highlighted.
    if (!root.querySelector('[data-rendered="math"] math')) found.push('formula not drawn');
    if (!root.querySelector('pre[data-rendered="code"]')) found.push('code not drawn');
    return root.querySelector('.ai-block') ? found : ['nothing rendered'];
  });

const FORMULA_LINE = HOSTILE.split('\n').find((l) => l.startsWith('$$'))!;
const CODE_FENCE = HOSTILE.slice(HOSTILE.indexOf('```html'), HOSTILE.indexOf('```', HOSTILE.indexOf('```html') + 3) + 3);
const LINK_LINE = 'See [the site](https://example.com/page) for more.';
const answered = (answer: string, extra: Record<string, unknown> = {}) => rec('x', { status: 'answered', generationId: 'g', generationOrder: 1, answer, ...extra });

// Every place AI text is shown: how to bring the hostile answer there, and the element holding it.
const SINKS: { name: string; root: string; replies?: Replies; show: (w: Window) => Promise<void> }[] = [
  { name: 'the full answer', root: '.listen-answer', show: (w) => w.fire('realtime:request-updated', answered(HOSTILE)) },
  {
    name: 'the key points',
    root: '.listen-answer',
    show: async (w) => {
      await w.fire('realtime:request-updated', answered(HOSTILE, { cues: [FORMULA_LINE, CODE_FENCE, LINK_LINE] }));
      await w.page.getByRole('button', { name: 'Key points' }).click();
    },
  },
  {
    name: 'the live answer',
    root: '.listen-live',
    show: async (w) => {
      await w.fire('realtime:answer-start', { question: 'Live question?' });
      await w.fire('realtime:answer-chunk', { accumulated: HOSTILE });
    },
  },
  {
    name: 'the translation panel',
    root: '.listen-translate',
    show: async (w) => {
      await w.fire('realtime:request-updated', answered(`[ORIGINAL_ANSWER]\nShort.\n[TRANSLATED_ANSWER]\n${HOSTILE}`, { translationLanguage: 'fr' }));
      await w.page.getByRole('button', { name: 'Translate', exact: true }).click();
    },
  },
  {
    name: 'a past session in the history',
    root: '.listen-history-view',
    replies: { get_conversations: { value: [conversationRecord('h1', [['user', 'What did they ask?'], ['assistant', HOSTILE]])] } },
    show: async (w) => {
      await w.page.getByRole('button', { name: 'Conversation history' }).click();
      await w.page.getByRole('button', { name: /Session h1/ }).click();
    },
  },
];

describe('answers that try to act', () => {
  it.each(SINKS)('render inert in $name; an https link reaches only the opener', async ({ root, replies, show }) => {
    const w = await listen({ get_listen_requests: { value: [] }, ...replies });
    await startSession(w);
    const url = w.page.url();
    await show(w);
    const link = w.page.locator(`${root} a`, { hasText: 'the site' });
    await link.click();
    await expect.poll(() => w.calls('open_external').map((c) => c.args)).toEqual([{ url: 'https://example.com/page' }]);
    await expect.poll(() => actors(w, root), { timeout: 15_000 }).toEqual([]);
    for (const a of await w.page.locator(`${root} a`).all()) {
      const href = await a.getAttribute('href');
      if (href !== null) expect(href).toMatch(/^(?:https:|mailto:)/);
      await a.click();
    }
    expect(await w.page.evaluate(() => (window as unknown as { __pwned?: unknown }).__pwned)).toBeUndefined();
    expect(w.page.url()).toBe(url);
    expect(w.calls('open_external').every((c) => /^https:/.test(String(c.args.url)))).toBe(true);
  });
});

describe('transcript', () => {
  it('shows what is heard by speaker, joins close lines, keeps its text size and closes back to Questions', async () => {
    const w = await listen({ get_listen_requests: { value: [] } });
    await w.page.getByRole('button', { name: 'Transcript', exact: true }).click();
    const side = w.page.getByRole('complementary', { name: 'Transcript' });
    await side.getByText('What Vrix hears will appear here.').waitFor();
    await startSession(w);
    // A session opens on Questions; the waiting view leads to the transcript.
    await w.page.getByRole('button', { name: 'See what Vrix hears' }).click();
    await side.getByRole('img', { name: 'Listening…' }).waitFor();
    const at = 1_767_603_600_000;
    await w.fire('realtime:transcript-final', { itemId: 'a', contentIndex: 0, text: 'Hello', isFinal: true, order: 1, timestamp: at });
    await w.fire('realtime:transcript-final', { itemId: 'b', contentIndex: 0, text: 'there.', isFinal: true, order: 2, timestamp: at + 3_000 });
    await w.fire('realtime:transcript-final', { itemId: 'c', contentIndex: 0, text: 'Bonjour', isFinal: true, order: 3, timestamp: at + 7_000 });
    await expect.poll(() => side.locator('.listen-transcript-text').allTextContents()).toEqual(['Hello there.', 'Bonjour']);
    expect(await side.getByText('Other side').count()).toBe(2);
    await side.locator('.listen-transcript-header').hover();
    await side.getByRole('button', { name: 'Increase transcript text size' }).click();
    await expect.poll(() => w.page.evaluate(() => localStorage.getItem('vrix.listen.transcriptFontSize'))).toBe('17');
    await side.getByRole('button', { name: 'Close transcript' }).click();
    await expect.poll(() => side.isHidden()).toBe(true);
    expect(await w.page.getByRole('button', { name: 'Questions' }).getAttribute('aria-pressed')).toBe('true');
  });
});

describe("the window's look", () => {
  it('the sidebar shows icons, not text glyphs', async () => {
    const w = await listen();
    await w.page.locator('.listen-sidebar').waitFor();
    expect(await w.page.locator('.listen-sidebar button').count()).toBe(5);
    for (const name of ['Questions', 'Transcript', 'Context', 'Conversation history', 'Translate']) {
      const b = w.page.locator('.listen-sidebar').getByRole('button', { name, exact: true });
      expect(await b.locator('svg').count(), name).toBe(1);
      expect((await b.textContent())?.trim(), name).toBe('');
    }
  });

  it('the Live badge shows only while a session runs', async () => {
    const w = await listen();
    const live = w.page.locator('.listen-live-badge');
    await w.page.locator('.listen-question-area').waitFor();
    expect(await live.count()).toBe(0);
    await startSession(w);
    await live.getByText('Live').waitFor();
    await w.page.getByRole('button', { name: 'Stop' }).click();
    await expect.poll(() => live.count()).toBe(0);
    // Following stays on: the newest question is still the one shown.
    expect(await w.page.getByRole('button', { name: 'Back to live' }).count()).toBe(0);
  });
});

describe('translation', () => {
  const picker = (w: Window) => w.page.getByRole('combobox', { name: 'Translate responses' });
  const side = (w: Window) => w.page.getByRole('complementary', { name: 'Translate' });

  it('a language turns translation on and splits the answer; No translation sends "auto" and closes the panel', async () => {
    const w = await listen({ get_listen_requests: { value: [] }, get_listen_context: { value: { language: 'auto' } }, set_preferred_language: { value: null } });
    await startSession(w);
    expect(w.calls('set_preferred_language')).toEqual([]);
    await w.page.getByRole('button', { name: 'Translate', exact: true }).click();
    await side(w).getByText('Choose a language above.').waitFor();
    await picker(w).selectOption('fr');
    await w.page.getByText('Translation ON (Français)').waitFor();
    await w.fire('realtime:request-updated', answered('[ORIGINAL_ANSWER]\nHello\n[TRANSLATED_ANSWER]\nBonjour', { translationLanguage: 'fr' }));
    await w.page.locator('.listen-question-area .listen-answer').getByText('Hello').waitFor();
    await side(w).getByText('Bonjour').waitFor();
    expect(await w.page.locator('.listen-question-area').textContent()).not.toContain('Bonjour');
    expect(await side(w).textContent()).not.toContain('Hello');
    await picker(w).selectOption({ label: 'No translation' });
    await w.page.getByText('Translation OFF').waitFor();
    await expect.poll(() => side(w).isHidden()).toBe(true);
    expect(w.calls('set_preferred_language').map((c) => c.args)).toEqual([{ language: 'fr' }, { language: 'auto' }]);
  });

  it('a language picked while an untranslated answer shows names the language and waits for the next answer', async () => {
    const w = await listen({ get_listen_context: { value: null }, set_preferred_language: { value: null } });
    await questionButton(w, 'r1').click();
    await w.page.getByRole('button', { name: 'Translate', exact: true }).click();
    await side(w).getByText('Choose a language above.').waitFor();
    await picker(w).selectOption('de');
    await w.page.getByText('Translation ON (Deutsch)').waitFor();
    await side(w).getByText('The translation will appear here.').waitFor();
    expect(await side(w).locator('.listen-translate-language').textContent()).toBe('Deutsch');
    expect(await side(w).textContent()).not.toContain('Choose a language above.');
    // The shown answer keeps its whole text: it was asked without a translation.
    expect(await w.page.locator('.listen-question-area .listen-answer').textContent()).toContain('I built a desktop assistant.');
    await picker(w).selectOption({ label: 'No translation' });
    await w.page.getByText('Translation OFF').waitFor();
    await w.page.getByRole('button', { name: 'Translate', exact: true }).click();
    await side(w).getByText('Choose a language above.').waitFor();
  });

  it('a translated request whose answer came without translation sections shows the whole answer once it is complete', async () => {
    const w = await listen({ get_listen_requests: { value: [] }, get_listen_context: { value: { language: 'fr' } }, set_preferred_language: { value: null } });
    await startSession(w);
    const area = w.page.locator('.listen-question-area');
    await w.fire('realtime:request-updated', rec('x', { status: 'generating', answer: 'Plain text so', generationId: 'g', generationOrder: 1, translationLanguage: 'fr' }));
    await area.getByText('Generating response...').waitFor();
    await w.fire('realtime:request-updated', answered('Plain text so far, and the rest.', { translationLanguage: 'fr', version: 2 }));
    await area.getByText('Plain text so far, and the rest.').waitFor();
  });

  it('a stored language opens the panel at start and reaches every session; a refused change says so', async () => {
    const w = await listen({
      get_listen_requests: { value: [] },
      get_listen_context: { value: { language: 'fr' } },
      set_preferred_language: [{ value: null }, { error: 'no_session' }],
    });
    await expect.poll(() => picker(w).inputValue()).toBe('fr');
    expect(await side(w).isVisible()).toBe(true);
    await startSession(w);
    await expect.poll(() => w.calls('set_preferred_language').map((c) => c.args)).toEqual([{ language: 'fr' }]);
    // A session opens on Questions.
    await w.page.getByRole('button', { name: 'Translate', exact: true }).click();
    await picker(w).selectOption('de');
    await w.page.getByText('Unable to apply translation language').waitFor();
    // The panel keeps the chosen value.
    expect(await picker(w).inputValue()).toBe('de');
    expect(w.calls('set_preferred_language').map((c) => c.args)).toEqual([{ language: 'fr' }, { language: 'de' }]);
  });
});

describe('history', () => {
  const SESSION = conversationRecord('s1', [
    ['user', 'Why this company?'],
    ['assistant', 'Because of **the product**.'],
  ]);
  const side = (w: Window) => w.page.getByRole('complementary', { name: 'Conversation history' });

  it('lists past sessions and reads one back as its questions and answers', async () => {
    const w = await listen({ get_listen_requests: { value: [] }, get_conversations: { value: [SESSION, conversationRecord('a1', [], { type: 'ask', title: 'Session ask' })] } });
    await w.page.getByRole('button', { name: 'Conversation history' }).click();
    await side(w).getByRole('button', { name: /Session s1/ }).waitFor();
    expect(await side(w).getByText('Session ask').count()).toBe(0);
    await side(w).getByRole('button', { name: /Session s1/ }).click();
    await side(w).getByText(/· 1 question$/).waitFor();
    expect(await side(w).locator('.listen-history-question').textContent()).toBe('Question: Why this company?');
    expect(await side(w).locator('.listen-history-pair strong').last().textContent()).toBe('the product');
    await side(w).getByRole('button', { name: 'Back to history' }).click();
    await side(w).getByRole('searchbox').fill('PRODUCT');
    await side(w).getByRole('button', { name: /Session s1/ }).waitFor();
    await side(w).getByRole('searchbox').fill('nowhere');
    await side(w).getByText('No results for "nowhere"').waitFor();
    // A conversation stored meanwhile shows while the list is open.
    await side(w).getByRole('searchbox').fill('');
    w.reply('get_conversations', { value: [conversationRecord('s2', [['user', 'Next?']]), SESSION] });
    await w.fire('conversations:created', { id: 's2' });
    await side(w).getByRole('button', { name: /Session s2/ }).waitFor();
  });

  it("a blank rename stays in edit mode; failed changes show the banner in the user's language and leave the list", async () => {
    const w = await listen({
      get_listen_requests: { value: [] },
      get_conversations: { value: [SESSION] },
      rename_conversation: { error: 'database is locked' },
      delete_conversation: { error: 'database is locked' },
      toggle_pin: { error: 'database is locked' },
    });
    await w.page.getByRole('button', { name: 'Conversation history' }).click();
    const row = side(w).locator('.conversation-row');
    await row.getByRole('button', { name: 'Rename' }).click();
    const field = side(w).getByRole('textbox', { name: 'Rename' });
    await field.fill('   ');
    await field.press('Enter');
    expect(await field.isVisible()).toBe(true);
    expect(w.calls('rename_conversation')).toEqual([]);
    await field.fill('  New name ');
    await field.press('Enter');
    await side(w).getByRole('alert').filter({ hasText: 'Error while renaming' }).waitFor();
    expect(w.calls('rename_conversation').map((c) => c.args)).toEqual([{ id: 's1', newTitle: 'New name' }]);
    expect(await field.isVisible()).toBe(true);
    await field.press('Escape');
    expect(await row.locator('.conversation-title').textContent()).toBe('Session s1');
    await row.getByRole('button', { name: 'Pin' }).click();
    await side(w).getByRole('alert').filter({ hasText: 'Error while pinning' }).waitFor();
    expect(await side(w).getByText('Pinned').count()).toBe(0);
    await row.getByRole('button', { name: 'Delete' }).click();
    await side(w).getByText('Delete this conversation?').waitFor();
    await row.getByRole('button', { name: 'Delete' }).click();
    await side(w).getByRole('alert').filter({ hasText: 'Error while deleting' }).waitFor();
    // The question stays open and the session stays listed.
    expect(await side(w).getByText('Delete this conversation?').isVisible()).toBe(true);
    await row.getByRole('button', { name: 'Cancel' }).click();
    expect(await row.locator('.conversation-title').textContent()).toBe('Session s1');
  });
});

describe('side panel width', () => {
  it('follows the grip within 28 % and 55 % of the row, and the arrow keys by 2', async () => {
    const w = await listen();
    const panel = w.page.getByRole('complementary', { name: 'Questions' });
    const grip = w.page.getByRole('button', { name: 'Resize side panel' });
    const row = (await w.page.locator('.listen-content').boundingBox())!;
    const share = async () => Math.round((((await panel.boundingBox())!.width) / row.width) * 100);
    expect(await share()).toBe(36);
    const box = (await grip.boundingBox())!;
    await w.page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await w.page.mouse.down();
    await w.page.mouse.move(row.x + row.width * 0.55, box.y + 10, { steps: 4 });
    await expect.poll(share).toBe(45);
    await w.page.mouse.move(row.x + 5, box.y + 10, { steps: 4 });
    await expect.poll(share).toBe(55);
    await w.page.mouse.move(row.x + row.width - 5, box.y + 10, { steps: 4 });
    await w.page.mouse.up();
    await expect.poll(share).toBe(28);
    await grip.focus();
    await w.page.keyboard.press('ArrowLeft');
    await expect.poll(share).toBe(30);
    await w.page.keyboard.press('ArrowRight');
    await w.page.keyboard.press('ArrowRight');
    await expect.poll(share).toBe(28);
  });
});
