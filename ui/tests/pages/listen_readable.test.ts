// The Listen window's readable answers against a fake native side: emphasis that grows with a
// streamed answer while finished blocks stay as they were, and voice following of a finished answer
// (start, progress, updates that do not count, stop on a change of request, a refused microphone).
import { describe, expect, it } from 'vitest';
import type { Replies, Window } from '../support/harness';
import { listenRequest, openListen } from '../support/listen';

const rec = listenRequest;

const ENGLISH = 'I am proudest of rebuilding our **billing service**: we moved it from nightly batches to events, and the whole team owned every decision we made along the way.';
const ANSWERED = rec('r1', { status: 'answered', answer: ENGLISH, generationId: 'g1', generationOrder: 1, version: 2 });
const OTHER = rec('r2', { status: 'answered', answer: 'Nous avons reconstruit le service de facturation, et toute l’équipe a porté chaque décision prise en chemin.', generationId: 'g2', generationOrder: 0, version: 2 });

const FOLLOW: Replies = {
  reading_follow_available: { value: true },
  request_microphone_access: { value: true },
  start_reading_follow: { value: null },
  stop_reading_follow: { value: null },
};

const listen = (replies: Replies = {}): Promise<Window> => openListen({ ...FOLLOW, ...replies });

const startSession = async (w: Window) => {
  await w.page.getByRole('button', { name: 'Start', exact: true }).first().click();
  await w.page.getByRole('button', { name: 'Pause' }).waitFor();
};
const answerBox = '.listen-question-area .listen-answer-text';

describe('readable answers', () => {
  it('a streamed answer gains its emphasis as it grows; finished blocks are not rendered again', async () => {
    const w = await listen();
    await startSession(w);
    const first = 'In my last role, I led the rebuild of our billing service with a team of four engineers.';
    const second = 'We moved from nightly batches to events, cutting invoice errors by 80% in 3 months.';
    const third = 'The **whole team** owned every decision, and 12 people now rely on it every single day.';
    const full = `${first}\n\n${second}\n\n${third}`;
    let version = 1;
    const send = (answer: string, status = 'generating') =>
      w.fire('realtime:request-updated', rec('s1', { status, answer, generationId: 'g1', generationOrder: 1, version: version++ }));

    await send(first.slice(0, 40));
    await w.page.locator(`${answerBox} .ai-block`).first().waitFor();
    await send(`${first}\n\n`);
    await expect.poll(() => w.page.locator(`${answerBox} [data-answer-highlight]`).first().textContent()).toBe('In my last role');
    // From here on the first block is finished: watch it for any change.
    await w.page.evaluate((sel) => {
      const block = document.querySelector(`${sel} .ai-block`)!;
      const seen = { mutations: 0, node: block };
      new MutationObserver((m) => (seen.mutations += m.length)).observe(block, { subtree: true, childList: true, attributes: true, characterData: true });
      (window as unknown as { __firstBlock: typeof seen }).__firstBlock = seen;
    }, answerBox);
    for (let i = 10; i <= full.length - first.length - 2; i += 17) await send(full.slice(0, first.length + 2 + i));
    await send(full);
    await expect.poll(() => w.page.locator(`${answerBox} [data-answer-figure]`).allTextContents()).toEqual(['80%', '3', '12']);
    // The first block streamed past untouched, the same element all along.
    const kept = await w.page.evaluate((sel) => {
      const seen = (window as unknown as { __firstBlock: { mutations: number; node: Element } }).__firstBlock;
      return { mutations: seen.mutations, same: document.querySelector(`${sel} .ai-block`) === seen.node };
    }, answerBox);
    expect(kept).toEqual({ mutations: 0, same: true });
    await send(full, 'answered');
    await w.page.locator(`${answerBox} [data-reading-token]`).first().waitFor();
    const highlights = await w.page.locator(`${answerBox} [data-answer-highlight]`).allTextContents();
    expect(highlights).toEqual(['In my last role', 'We moved from nightly batches to events']);
    expect(await w.page.locator(`${answerBox} [data-answer-anchor]`).allTextContents()).toEqual(['In my last role']);
    expect(w.errors).toEqual([]);
  });

  it('raw HTML in an answer cannot bring its own marks or act', async () => {
    const w = await listen({
      get_listen_requests: { value: [rec('x1', { status: 'answered', answer: '<span data-answer-figure data-reading-index="1" onclick="alert(1)">fake</span> and <img src=x onerror="window.__hit=1"> only', generationId: 'g', generationOrder: 1 })] },
    });
    await w.page.locator(`${answerBox} .ai-block`).first().waitFor();
    const text = w.page.locator(answerBox);
    expect(await text.locator('[data-answer-figure]').count()).toBe(0);
    expect(await text.locator('[onclick], img').count()).toBe(0);
    expect(await w.page.evaluate(() => (window as unknown as { __hit?: number }).__hit)).toBeUndefined();
  });
});

describe('voice following', () => {
  const tokenStates = (w: Window) =>
    w.page.locator(`${answerBox} [data-reading-token]`).evaluateAll((spans) => spans.slice(0, 6).map((s) => s.getAttribute('data-reading-read')));

  it('follows progress, ignores what does not belong, and stops when another request is shown', async () => {
    const w = await listen({ get_listen_requests: { value: [ANSWERED, OTHER] } });
    await startSession(w);
    const button = w.page.getByRole('button', { name: 'Follow my voice · EN' });
    await button.click();
    await expect.poll(() => w.calls('start_reading_follow').length).toBe(1);
    const start = w.calls('start_reading_follow')[0]!.args as { followId: string; requestId: string; cues: string[]; mode: string; language: string };
    expect(start.requestId).toBe('r1');
    expect(start.mode).toBe('words');
    expect(start.language).toBe('en');
    expect(start.cues.slice(0, 5)).toEqual(['I', 'am', 'proudest', 'of', 'rebuilding']);
    expect(w.calls('reading_follow_available').map((c) => c.args)).toContainEqual({ language: 'en' });

    const firstSpan = await w.page.locator(`${answerBox} [data-reading-index="0"]`).elementHandle();
    await w.fire('reading-follow:update', { followId: start.followId, kind: 'ready', index: null, visited: [] });
    await w.page.getByRole('button', { name: 'Stop voice following' }).waitFor();
    await w.fire('reading-follow:update', { followId: start.followId, kind: 'progress', index: 2, visited: [0, 1, 2] });
    await expect.poll(() => tokenStates(w)).toEqual(['true', 'true', 'true', 'false', 'false', 'false']);
    // Out of range, going back, another follow's update, a fraction: all ignored.
    await w.fire('reading-follow:update', { followId: start.followId, kind: 'progress', index: start.cues.length, visited: [] });
    await w.fire('reading-follow:update', { followId: start.followId, kind: 'progress', index: 1, visited: [] });
    await w.fire('reading-follow:update', { followId: 'someone-else', kind: 'progress', index: 4, visited: [] });
    await w.fire('reading-follow:update', { followId: start.followId, kind: 'progress', index: 3.5, visited: [] });
    await w.fire('reading-follow:update', { followId: start.followId, kind: 'progress', index: 3, visited: [3] });
    await expect.poll(() => tokenStates(w)).toEqual(['true', 'true', 'true', 'true', 'false', 'false']);
    // The same span elements all along.
    expect(await firstSpan!.evaluate((s) => s.isConnected && s.getAttribute('data-reading-index'))).toBe('0');

    await w.page.getByRole('complementary', { name: 'Questions' }).getByRole('button', { name: /Question r2\?/ }).click();
    await expect.poll(() => w.calls('stop_reading_follow').map((c) => c.args)).toEqual([{ followId: start.followId }]);
    expect(w.errors).toEqual([]);
  });

  it('a refused microphone ends in the error note and sends no start; a French answer is offered in French', async () => {
    const w = await listen({ get_listen_requests: { value: [ANSWERED, OTHER] }, request_microphone_access: { value: false } });
    await startSession(w);
    await w.page.getByRole('button', { name: 'Follow my voice · EN' }).click();
    await w.page.getByText('Voice following is unavailable. Your answer remains visible.').waitFor();
    expect(w.calls('start_reading_follow')).toEqual([]);
    await w.page.getByRole('complementary', { name: 'Questions' }).getByRole('button', { name: /Question r2\?/ }).click();
    await w.page.getByRole('button', { name: 'Follow my voice · FR' }).waitFor();
  });

  it('an answer in another language gets the note, and nothing is offered while not listening', async () => {
    const spanish = rec('e1', { status: 'answered', answer: 'Estoy muy orgulloso de haber reconstruido nuestro servicio de facturación, y todo el equipo participó en cada decisión.', generationId: 'g', generationOrder: 1 });
    const w = await listen({ get_listen_requests: { value: [spanish] } });
    await w.page.locator(`${answerBox} [data-reading-token]`).first().waitFor();
    const note = w.page.getByText('Voice following supports English and French when the language can be identified from this answer.');
    expect(await note.count()).toBe(0);
    await startSession(w);
    await note.waitFor();
    expect(await w.page.getByRole('button', { name: /Follow my voice/ }).count()).toBe(0);
  });
});
