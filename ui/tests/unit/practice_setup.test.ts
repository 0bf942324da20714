// The set-up form's rules, the delivery statistics, the history kept on the device and the notes.
import { beforeEach, describe, expect, it } from 'vitest';
import { computeAnswerStats, formatMinutes } from '../../src/components/practice/answerStats';
import { HISTORY_KEY, loadHistory, saveHistoryEntry, type PracticeHistoryEntry } from '../../src/components/practice/practiceHistory';
import { escapeHtml, prepSheetHtml, reviewHtml } from '../../src/components/practice/practiceNotes';
import type { TranscriptEntry } from '../../src/components/practice/practiceTypes';
import {
  buildBrief,
  canGoOn,
  fieldVisibility,
  isWebLink,
  normaliseDuration,
  parseOwnQuestions,
  prepInputs,
  presetAfterCustom,
  type SetupFields,
} from '../../src/components/practice/setupForm';

const FIELDS: SetupFields = { kind: 'interview', situation: 'tech', counterpart: '', objective: '', company: '', link: '', role: '', details: '' };

describe('the set-up form', () => {
  it.each([
    ['interview', 'tech', { meeting: false, company: true, role: true }],
    ['meeting', 'tech', { meeting: true, company: false, role: false }],
    ['meeting', 'priorities', { meeting: true, company: false, role: false }],
    ['meeting', 'demo', { meeting: true, company: true, role: false }],
    ['meeting', 'delicate', { meeting: true, company: false, role: false }],
    ['meeting', 'other', { meeting: true, company: false, role: false }],
  ] as const)('a %s in situation %s shows %o', (kind, situation, shown) => {
    expect(fieldVisibility(kind, situation)).toEqual(shown);
  });

  it.each([
    [{}, false],
    [{ role: 'Data engineer' }, true],
    [{ company: 'Acme' }, true],
    [{ link: 'https://jobs.example.com/1' }, true],
    [{ link: 'file:///etc/passwd' }, false],
    [{ company: 'Acme', link: 'javascript:alert(1)' }, false],
    [{ kind: 'meeting', company: 'Acme' }, false],
    [{ kind: 'meeting', objective: '  ' }, false],
    [{ kind: 'meeting', objective: 'Get the migration approved' }, true],
    // A hidden field's bad link does not hold the form back.
    [{ kind: 'meeting', situation: 'tech', objective: 'x', link: 'ftp://x' }, true],
  ] as [Partial<SetupFields>, boolean][])('%o can go on: %s', (change, ready) => {
    expect(canGoOn({ ...FIELDS, ...change })).toBe(ready);
  });

  it.each([
    ['', true],
    ['https://www.linkedin.com/jobs/view/1', true],
    ['http://example.com', true],
    ['example.com', false],
    ['vrix://localhost/#/notes', false],
    ['data:text/html,<b>x</b>', false],
  ])('the link %j is a web address: %s', (link, ok) => {
    expect(isWebLink(link)).toBe(ok);
  });

  it('parses own questions without their list markers, at most ten of 300 characters', () => {
    expect(parseOwnQuestions('1) Why us?\n\n- Tell me about a failure\n')).toEqual(['Why us?', 'Tell me about a failure']);
    expect(parseOwnQuestions('* a\n• b\n2. c\n  d  ')).toEqual(['a', 'b', 'c', 'd']);
    const many = Array.from({ length: 12 }, (_, i) => `q${i} ${'x'.repeat(400)}`).join('\n');
    const parsed = parseOwnQuestions(many);
    expect(parsed).toHaveLength(10);
    expect(parsed[0]).toHaveLength(300);
  });

  it.each([
    [90, 45],
    [0, 1],
    [2.6, 3],
    ['x', 20],
    ['', 20],
    ['12', 12],
    [-5, 1],
  ])('a custom duration of %j becomes %i', (typed, minutes) => {
    expect(normaliseDuration(typed)).toBe(minutes);
  });

  it.each([
    [10, 10],
    [30, 30],
    [7, 20],
  ])('back to the quick choices, %i gives %i', (value, preset) => {
    expect(presetAfterCustom(value)).toBe(preset);
  });

  it('builds the sheet inputs and the brief from what is shown', () => {
    const meeting: SetupFields = { ...FIELDS, kind: 'meeting', situation: 'tech', objective: ' Approve it ', company: 'Hidden', details: ' notes ' };
    expect(prepInputs(meeting, 'fr', 'Listen text', 'docs')).toEqual({
      kind: 'meeting',
      language: 'fr',
      target: 'Approve it',
      company: '',
      jobLink: '',
      context: 'Meeting: the user defends a technical choice. Other side: a demanding tech lead or software architect.\nListen text\nnotes',
      documents: 'docs',
    });
    const brief = buildBrief({ ...FIELDS, company: ' Acme ' }, { depth: 3, durationMinutes: 30, language: 'en', ownQuestions: '- a' }, '', null, 'research');
    expect(brief).toMatchObject({ kind: 'interview', target: 'Acme', depth: 3, durationMinutes: 30, context: '', companyBrief: 'research', ownQuestions: ['a'] });
    expect(brief.meeting).toBeUndefined();
    expect(prepInputs(FIELDS, 'en', '', null).context).toBeNull();
  });
});

const user = (ms: number | undefined, text = 'word word'): TranscriptEntry => ({ role: 'user', text, ...(ms !== undefined ? { ms } : {}) });

describe('computeAnswerStats', () => {
  const words = (n: number) => Array.from({ length: n }, () => 'w').join(' ');
  it.each([
    ['no measured answer', [user(undefined), user(0)], 'en', null],
    ['long answers', [user(100_000, words(200)), user(100_000, words(200))], 'en', { answers: 2, averageMs: 100_000, longestMs: 100_000, wordsPerMinute: 120, hints: ['long'] }],
    ['short answers', [user(5_000, words(10)), user(8_000, words(10)), user(9_000, words(10))], 'en', { answers: 3, averageMs: 22_000 / 3, longestMs: 9_000, shortestMs: 5_000, wordsPerMinute: 82, hints: ['short'] }],
    ['a fast speaker', [user(30_000, words(100))], 'en', { wordsPerMinute: 200, hints: ['fast'] }],
    ['under 20 s in all: no pace', [user(15_000, words(100))], 'en', { wordsPerMinute: null, hints: [] }],
    ['Japanese: no pace', [user(60_000, words(300))], 'ja', { wordsPerMinute: null, hints: [] }],
    ['Chinese: no pace', [user(60_000, words(300))], 'zh', { wordsPerMinute: null, hints: [] }],
    ['assistant entries do not count', [{ role: 'assistant', text: 'q', ms: 50_000 }, user(30_000, words(60))] as TranscriptEntry[], 'fr', { answers: 1, wordsPerMinute: 120 }],
  ] as [string, TranscriptEntry[], string, object | null][])('%s', (_, transcript, language, expected) => {
    const stats = computeAnswerStats(transcript, language);
    if (expected === null) expect(stats).toBeNull();
    else expect(stats).toMatchObject(expected);
  });

  it.each([
    [0, '0:00'],
    [59_400, '0:59'],
    [59_500, '1:00'],
    [754_000, '12:34'],
    [-3, '0:00'],
  ])('%i ms reads %s', (ms, text) => expect(formatMinutes(ms)).toBe(text));
});

const entry = (id: number, extra: Partial<PracticeHistoryEntry> = {}): PracticeHistoryEntry => ({
  id: String(id),
  at: id,
  kind: 'interview',
  target: 'Role',
  language: 'en',
  answers: 3,
  averageMs: 40_000,
  wordsPerMinute: 120,
  gaps: [],
  priorities: [],
  ...extra,
});

describe('the practice history', () => {
  beforeEach(() => localStorage.clear());

  it('drops malformed entries and reads corrupt storage as empty', () => {
    localStorage.setItem(
      HISTORY_KEY,
      JSON.stringify([entry(3), { ...entry(2), id: 2 }, { ...entry(1), kind: 'chat' }, { ...entry(4), gaps: 'x' }, null, { ...entry(5), averageMs: '1' }, entry(6, { wordsPerMinute: null })]),
    );
    expect(loadHistory().map((e) => e.id)).toEqual(['3', '6']);
    localStorage.setItem(HISTORY_KEY, '{not json');
    expect(loadHistory()).toEqual([]);
    localStorage.setItem(HISTORY_KEY, '{"a":1}');
    expect(loadHistory()).toEqual([]);
  });

  it('keeps the newest 30, replacing an entry of the same id', () => {
    for (let i = 1; i <= 30; i += 1) saveHistoryEntry(entry(i));
    expect(loadHistory()).toHaveLength(30);
    const after = saveHistoryEntry(entry(31));
    expect(after).toHaveLength(30);
    expect(after[0]!.id).toBe('31');
    expect(after.some((e) => e.id === '1')).toBe(false);
    saveHistoryEntry(entry(31, { answers: 9 }));
    expect(loadHistory().filter((e) => e.id === '31')).toEqual([expect.objectContaining({ answers: 9 })]);
  });
});

describe('practice notes', () => {
  const hostile = `<script>alert("x")</script> & 'quotes'`;
  const escaped = '&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt; &amp; &#39;quotes&#39;';
  it('escapes every inserted text', () => {
    expect(escapeHtml(hostile)).toBe(escaped);
    const html = prepSheetHtml(
      { overview: hostile, likelyQuestions: [hostile], questionsToAsk: [], stories: [{ title: hostile, pitch: hostile }], watchOuts: [] },
      { overview: 'O', likely: 'L', ask: 'A', stories: 'S', watch: 'W' },
    );
    expect(html).toBe(`<h2>O</h2><p>${escaped}</p><h2>L</h2><ul><li>${escaped}</li></ul><h2>S</h2><ul><li><strong>${escaped}</strong> — ${escaped}</li></ul>`);
  });

  it('writes the review with its statistics line and replay marks', () => {
    const html = reviewHtml(
      { summary: 'Good', strengths: ['Clear'], gaps: [], priorities: ['Figures'], questions: [{ question: 'Why?', note: 'Vague', retry: true }], followUp: '' },
      computeAnswerStats([user(30_000, 'a b c'), user(90_000, 'd')], 'ja'),
      { answers: 'Answers', average: 'Average', longest: 'Longest', pace: 'Pace', wpm: 'words/min', strengths: 'Strengths', gaps: 'To improve', priorities: 'Priorities', questions: 'Questions', worthReplay: 'Worth replaying' },
    );
    expect(html).toBe(
      '<p>Good</p><p><em>Answers: 2 · Average: 1:00 · Longest: 1:30</em></p><h2>Strengths</h2><ul><li>Clear</li></ul><h2>Priorities</h2><ul><li>Figures</li></ul>' +
        '<h2>Questions</h2><ul><li><strong>Why?</strong> — Vague <em>(Worth replaying)</em></li></ul>',
    );
  });
});
