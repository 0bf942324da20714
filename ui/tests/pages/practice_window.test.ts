// The Practice window around the spoken session: set-up, company research, the preparation sheet,
// the review and the progress kept on the device.
import { describe, expect, it } from 'vitest';
import { fillInterview, openPractice, startLive, toStep2, waitFor } from '../support/practice';

const HOSTILE = `<script>alert("x")</script> & 'it'`;
const ESCAPED = '&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt; &amp; &#39;it&#39;';

const SHEET = {
  overview: HOSTILE,
  likelyQuestions: ['Why Acme?', HOSTILE],
  questionsToAsk: [],
  stories: [{ title: HOSTILE, pitch: 'Cut costs by 20%' }],
  watchOuts: ['Be concise'],
};

const REVIEW = {
  summary: 'Clear answers.',
  strengths: ['Structure'],
  gaps: ['Figures'],
  priorities: ['Quantify results'],
  questions: [{ question: 'Why Acme?', note: 'Vague', retry: true }],
  followUp: '',
};

describe('the set-up form', () => {
  it('closes with Escape and with its close button, and starts again at step 1', async () => {
    const { w } = await openPractice();
    await toStep2(w);
    await w.page.keyboard.press('Escape');
    await expect.poll(() => w.calls('close_practice_window').length).toBe(1);
    await w.page.locator('[data-step="1"]').waitFor();
    expect(await w.page.locator('input[name=company]').inputValue()).toBe('Acme');
    await w.page.getByRole('button', { name: 'Close' }).click();
    await expect.poll(() => w.calls('close_practice_window').length).toBe(2);
  });

  it('refuses a job link that is not a web address', async () => {
    const { w } = await openPractice();
    await w.page.locator('input[name=link]').fill('file:///home/me/cv.pdf');
    await w.page.getByText('Enter a web address that starts with http:// or https://.').waitFor();
    expect(await w.page.getByRole('button', { name: 'Continue' }).isDisabled()).toBe(true);
    await w.page.locator('input[name=link]').fill('https://jobs.example.com/42');
    expect(await w.page.getByRole('button', { name: 'Continue' }).isDisabled()).toBe(false);
  });

  it('researches a company once per key and tries a failed research again', async () => {
    const { w } = await openPractice({
      replies: {
        research_company: [{ error: 'research_failed' }, { value: { contextText: 'Acme builds rockets.', sources: [] } }],
        start_practice_voice: { error: 'SERVICE_DOWN' },
      },
    });
    await toStep2(w);
    const start = async (n: number) => {
      await w.page.getByRole('button', { name: /^(Start|Try again)$/ }).click();
      await expect.poll(() => w.calls('start_practice_voice').length).toBe(n);
      await w.page.getByText('The voice session failed. Please try again.').waitFor();
    };
    await start(1);
    await start(2);
    await start(3);
    expect(w.calls('research_company').map((c) => c.args.request)).toEqual([
      { company: 'Acme', role: 'Data engineer' },
      { company: 'Acme', role: 'Data engineer' },
    ]);
    // The third start used the cached text.
    expect(String(w.calls('start_practice_voice')[2]!.args.instructions)).toContain('Acme builds rockets.');
    expect(String(w.calls('start_practice_voice')[0]!.args.instructions)).not.toContain('<company_research>');
  });
});

describe('the preparation sheet', () => {
  it('shows its tabs with their counts and saves the escaped sheet as a note', async () => {
    const { w } = await openPractice({ replies: { practice_prep_sheet: { value: SHEET } } });
    await fillInterview(w);
    await w.page.getByRole('button', { name: 'Prepare my brief' }).click();
    await w.page.locator('[data-view=prep-ready]').waitFor();
    expect(await w.page.getByRole('tab').allTextContents()).toEqual(['What to know', 'Likely questions (2)', 'Stories to prepare (1)']);
    // The AI's text is shown as text.
    expect(await w.page.locator('.practice-tab-panel p').first().textContent()).toBe(HOSTILE);
    expect(await w.page.locator('.practice-tab-panel script').count()).toBe(0);
    await w.page.getByRole('tab', { name: 'What to know' }).press('ArrowRight');
    await expect.poll(() => w.page.locator('[role=tabpanel]').getAttribute('data-panel')).toBe('likely');
    await w.page.keyboard.press('ArrowLeft');
    await w.page.keyboard.press('ArrowLeft');
    await expect.poll(() => w.page.locator('[role=tabpanel]').getAttribute('data-panel')).toBe('stories');

    expect(w.calls('practice_prep_sheet')[0]!.args).toEqual({
      request: { kind: 'interview', language: 'en', target: 'Data engineer', companyBrief: 'Acme builds rockets.' },
      token: 'tok',
    });
    await w.page.getByRole('button', { name: 'Save to Notes' }).click();
    await w.page.getByRole('button', { name: 'Saved to Notes' }).waitFor();
    expect(await w.page.getByRole('button', { name: 'Saved to Notes' }).isDisabled()).toBe(true);
    expect(w.calls('create_note').map((c) => c.args)).toEqual([
      {
        title: 'Your preparation brief — Data engineer',
        content:
          `<h2>What to know</h2><p>${ESCAPED}</p><h2>Likely questions</h2><ul><li>Why Acme?</li><li>${ESCAPED}</li></ul>` +
          `<h2>Stories to prepare</h2><ul><li><strong>${ESCAPED}</strong> — Cut costs by 20%</li></ul><h2>Watch out for</h2><ul><li>Be concise</li></ul>`,
        tags: 'practice,prep,interview',
        noteType: 'manual',
        status: 'ready',
      },
    ]);
  });

  it('shows the error view without a session token, and its Try again asks again', async () => {
    const { w } = await openPractice({ replies: { get_auth_state: { value: { isAuthenticated: false, token: null } }, practice_prep_sheet: { value: SHEET } } });
    await fillInterview(w);
    await w.page.getByRole('button', { name: 'Prepare my brief' }).click();
    await w.page.getByText('The brief could not be written. Please try again.').waitFor();
    expect(w.calls('practice_prep_sheet')).toHaveLength(0);
    expect(w.calls('research_company')).toHaveLength(0);
    w.reply('get_auth_state', { value: { isAuthenticated: true, token: 'tok' } });
    await w.page.getByRole('button', { name: 'Try again' }).click();
    await w.page.locator('[data-view=prep-ready]').waitFor();
    await w.page.getByRole('button', { name: 'Back' }).click();
    // The form kept what was typed.
    expect(await w.page.locator('input[name=role]').inputValue()).toBe('Data engineer');
  });

  it('keeps the form when the sheet request fails, and "Practice now" reuses its research', async () => {
    const { w } = await openPractice({ replies: { practice_prep_sheet: [{ error: 'practice_prep_invalid_reply' }, { value: SHEET }], start_practice_voice: { error: 'x' } } });
    await fillInterview(w);
    await w.page.getByRole('button', { name: 'Prepare my brief' }).click();
    await w.page.getByText('The brief could not be written. Please try again.').waitFor();
    await w.page.getByRole('button', { name: 'Try again' }).click();
    await w.page.getByRole('button', { name: 'Practice now' }).click();
    await w.page.locator('[data-step="2"]').waitFor();
    await w.page.getByRole('button', { name: 'Start' }).click();
    await expect.poll(() => w.calls('start_practice_voice').length).toBe(1);
    expect(w.calls('research_company')).toHaveLength(2);
  });
});

const historyOf = (w: Awaited<ReturnType<typeof openPractice>>['w']) =>
  w.page.evaluate(() => JSON.parse(localStorage.getItem('vrix.practice.history') ?? '[]') as { id: string; answers: number; target: string }[]);

// Where the counterpart stands behind the window, and whether it is faded, as the views change.
async function avatarAt(w: Awaited<ReturnType<typeof openPractice>>['w'], anchor: string, dim: boolean) {
  const avatar = w.page.locator('.practice-avatar');
  await expect.poll(() => avatar.getAttribute('data-anchor')).toBe(anchor);
  expect(await avatar.getAttribute('data-dim')).toBe(dim ? '1' : '0');
  // What is drawn is faded to 12 % (after its fade), or fully shown.
  await expect.poll(() => avatar.locator('canvas').first().evaluate((c) => getComputedStyle(c).opacity)).toBe(dim ? '0.12' : '1');
}

describe('the counterpart behind the window', () => {
  it('rests left of the set-up, is centred during the session, and is centred and faded behind the review', async () => {
    const { w, rt } = await openPractice({ replies: { practice_review: { value: REVIEW } } });
    await avatarAt(w, '0.2', false);
    await toStep2(w);
    await startLive(w, rt);
    await avatarAt(w, '0.5', false);
    rt.say('Hello, tell me about yourself.');
    await w.page.getByTestId('practice-subtitle').waitFor();
    await w.page.getByRole('button', { name: 'Finish and review' }).click();
    await w.page.locator('[data-view=review]').waitFor();
    await avatarAt(w, '0.5', true);
    // The review lies over the faded avatar, which takes no clicks from it.
    expect(await w.page.locator('.practice-avatar').evaluate((el) => getComputedStyle(el).pointerEvents)).toBe('none');
  });

  it('is centred and faded behind a finished preparation sheet, and back to the left after it', async () => {
    const { w } = await openPractice({ replies: { practice_prep_sheet: { value: SHEET } } });
    await fillInterview(w);
    await w.page.getByRole('button', { name: 'Prepare my brief' }).click();
    await w.page.locator('[data-view=prep-ready]').waitFor();
    await avatarAt(w, '0.5', true);
    await w.page.getByRole('button', { name: 'Back' }).first().click();
    await avatarAt(w, '0.2', false);
  });
});

describe('the review', () => {
  it('says there are not enough answers when the user never spoke, and asks for nothing', async () => {
    const { w, rt } = await openPractice({ replies: { practice_review: { value: REVIEW } } });
    await toStep2(w);
    await startLive(w, rt);
    rt.say('Hello, tell me about yourself.');
    await w.page.getByTestId('practice-subtitle').getByText('Hello, tell me about yourself.').waitFor();
    await w.page.getByRole('button', { name: 'Finish and review' }).click();
    await w.page.locator('[data-view=review]').waitFor();
    expect(await w.page.locator('[data-review=empty]').textContent()).toBe('Not enough answers to write a review.');
    await w.page.getByRole('tab', { name: 'Full transcript' }).click();
    expect(await w.page.locator('.practice-transcript li').allTextContents()).toEqual(['VrixHello, tell me about yourself.']);
    expect(w.calls('practice_review')).toHaveLength(0);
    expect(await historyOf(w)).toEqual([]);
  });

  it('saves one progress entry even when the review is tried again, and drops the oldest of 31', async () => {
    const old = Array.from({ length: 30 }, (_, i) => ({
      id: String(i + 1),
      at: Date.parse('2026-01-01T00:00:00Z') + i * 1000,
      kind: 'interview',
      target: `Old ${i + 1}`,
      language: 'en',
      answers: 3,
      averageMs: 30_000,
      wordsPerMinute: 100,
      gaps: [],
      priorities: ['Speak slower'],
    }));
    const { w, rt } = await openPractice({
      storage: { 'vrix.practice.history': JSON.stringify(old) },
      clock: true,
      replies: { practice_review: [{ error: 'practice_review_invalid_reply' }, { value: REVIEW }] },
    });
    await toStep2(w);
    await startLive(w, rt);
    rt.say('Why Acme?');
    await rt.userSays(w.page, 'Because of the rockets and the people.');
    rt.say('What did you build last?');
    await rt.userSays(w.page, 'A data platform.');
    await w.page.getByRole('button', { name: 'Finish and review' }).click();
    await w.page.getByText('The review could not be written. Please try again.').waitFor();
    await w.page.getByRole('button', { name: 'Try again' }).click();
    await w.page.locator('.practice-paragraph').getByText('Clear answers.').waitFor();
    const request = w.calls('practice_review')[1]!.args.request as Record<string, unknown>;
    expect(request.turns).toEqual([
      { role: 'assistant', text: 'Why Acme?' },
      { role: 'user', text: 'Because of the rockets and the people.' },
      { role: 'assistant', text: 'What did you build last?' },
      { role: 'user', text: 'A data platform.' },
    ]);
    expect(request.previousPriorities).toEqual(['Speak slower']);
    await waitFor(async () => (await historyOf(w))[0]?.target === 'Data engineer');
    const history = await historyOf(w);
    expect(history).toHaveLength(30);
    expect(history.filter((e) => e.target === 'Data engineer')).toHaveLength(1);
    expect(history.some((e) => e.id === '1')).toBe(false);
    await w.page.getByRole('tab', { name: 'Progress' }).click();
    await w.page.getByText('Priorities from your previous session').waitFor();

    await w.page.getByRole('button', { name: 'Save to Notes' }).click();
    await w.page.getByRole('button', { name: 'Saved to Notes' }).waitFor();
    const note = w.calls('create_note')[0]!.args;
    expect(note.title).toBe('Practice — Data engineer');
    expect(note.tags).toBe('practice,interview');
    expect(note.transcript).toBe('Vrix: Why Acme?\nYou: Because of the rockets and the people.\nVrix: What did you build last?\nYou: A data platform.');
  });

  it('a retried question has no Progress tab and leaves the history alone', async () => {
    const { w, rt } = await openPractice({ clock: true, replies: { practice_review: { value: REVIEW } } });
    await toStep2(w);
    await startLive(w, rt);
    rt.say('Why Acme?');
    await rt.userSays(w.page, 'Because of the rockets.');
    await w.page.getByRole('button', { name: 'Finish and review' }).click();
    await waitFor(async () => (await historyOf(w)).length === 1);
    const before = await historyOf(w);
    await w.page.getByRole('tab', { name: 'Question by question' }).click();
    await w.page.getByRole('button', { name: 'Retry this question' }).click();
    await waitFor(() => rt.sockets.length === 2);
    await w.page.locator('[data-view=live]').waitFor();
    expect(String(w.calls('start_practice_voice')[1]!.args.instructions)).toContain('FOCUS MODE');
    rt.say('Why Acme, again?');
    await rt.userSays(w.page, 'For the mission.');
    await w.page.getByRole('button', { name: 'Finish and review' }).click();
    await w.page.locator('[data-view=review]').waitFor();
    await expect.poll(() => w.calls('practice_review').length).toBe(2);
    expect(await w.page.getByRole('tab').allTextContents()).toEqual(['Summary', 'Feedback', 'Question by question', 'Full transcript']);
    expect(await historyOf(w)).toEqual(before);
  });
});
