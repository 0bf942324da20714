// The Listen window's request and transcript rules: merging by id and version, which request is
// shown, the key points of an answer, the transcript's grouping and text size.
import { describe, expect, it } from 'vitest';
import type { ListenRequest } from '../../src/bridge/commands';
import { extractKeyPoints, keyPointsOf } from '../../src/components/listen/keyPoints';
import { mergeRequests, shownRequest } from '../../src/components/listen/requests';
import { groupTranscript, transcriptFontSizeOf, type TranscriptEntry } from '../../src/components/listen/transcript';

const rec = (id: string, version: number, extra: Partial<ListenRequest> = {}) =>
  ({ id, version, question: `Q${id}`, answer: '', status: 'available', cues: [], suggestions: [], generationId: null, generationOrder: 0, ...extra }) as ListenRequest;

describe('mergeRequests', () => {
  it('never lets an older version replace a newer one, and a replaced record keeps its place', () => {
    let list = mergeRequests([], [rec('a', 1), rec('b', 5, { answer: 'five' })]);
    list = mergeRequests(list, [rec('b', 3, { answer: 'three' })]);
    expect(list.find((r) => r.id === 'b')!.answer).toBe('five');
    list = mergeRequests(list, [rec('a', 2, { answer: 'two' }), rec('c', 1)]);
    expect(list.map((r) => [r.id, r.version])).toEqual([
      ['a', 2],
      ['b', 5],
      ['c', 1],
    ]);
    // An equal version replaces (the record may carry the same version after a resend).
    list = mergeRequests(list, [rec('c', 1, { question: 'again' })]);
    expect(list[2]!.question).toBe('again');
  });

  it('keeps ids missing from a list and returns the same list when nothing changes', () => {
    const list = mergeRequests([], [rec('a', 2), rec('b', 1)]);
    expect(mergeRequests(list, [rec('b', 2)]).map((r) => r.id)).toEqual(['a', 'b']);
    expect(mergeRequests(list, [rec('a', 1)])).toBe(list);
  });

  it.each([
    ['no id', { version: 1, question: 'q', status: 'available' }],
    ['no version', { id: 'x', question: 'q', status: 'available' }],
    ['a text version', { id: 'x', version: '2', question: 'q', status: 'available' }],
    ['no question', { id: 'x', version: 1, status: 'available' }],
    ['cues not a list', { id: 'x', version: 1, question: 'q', status: 'available', cues: 'a' }],
    ['not an object', 'x'],
    ['null', null],
  ])('drops a record with %s', (_name, bad) => {
    expect(mergeRequests([rec('a', 1)], [bad])).toEqual([rec('a', 1)]);
  });

  it('fills what a record may leave out and keeps an unknown status word', () => {
    const [r] = mergeRequests([], [{ id: 'x', version: 1, question: 'q', status: 'parked' }]);
    expect(r).toMatchObject({ answer: '', cues: [], suggestions: [], generationId: null, generationOrder: 0, status: 'parked' });
  });
});

describe('shownRequest', () => {
  it('while following shows the generating request before a newer answered one', () => {
    const list = [rec('a', 1, { status: 'answered', generationId: 'g5', generationOrder: 5 }), rec('b', 1, { status: 'generating', generationId: 'g2', generationOrder: 2 })];
    expect(shownRequest(list, true, null)!.id).toBe('b');
  });

  it('otherwise the largest generation order among requested ones, the earliest on a tie', () => {
    const list = [rec('a', 1, { generationId: 'g', generationOrder: 3 }), rec('b', 1, { generationId: 'h', generationOrder: 7 }), rec('c', 1, { generationId: 'i', generationOrder: 7 }), rec('d', 1, { generationOrder: 9 })];
    expect(shownRequest(list, true, null)!.id).toBe('b');
  });

  it('shows nothing live when no answer was ever requested, and the pinned one when pinned', () => {
    const list = [rec('a', 1), rec('b', 1, { status: 'generating' })];
    expect(shownRequest([rec('a', 1)], true, null)).toBeNull();
    expect(shownRequest(list, false, 'a')!.id).toBe('a');
    expect(shownRequest(list, false, 'gone')).toBeNull();
  });
});

describe('extractKeyPoints', () => {
  it('takes the first three sentences of a single paragraph, skipping short ones', () => {
    const text = 'I led the migration to the new platform. It took six months. Ok. We cut costs by a third! Then the team grew? Finally we shipped.';
    expect(extractKeyPoints(text)).toEqual(['I led the migration to the new platform.', 'It took six months.', 'We cut costs by a third!']);
  });

  it('takes the first sentence of each of the first five list items', () => {
    const text = ['- First item here. More text.', '- Second item here.', '* Third item here.', '+ Fourth item here.', '1. Fifth item here.', '2) Sixth item here.'].join('\n');
    expect(extractKeyPoints(text)).toEqual(['First item here.', 'Second item here.', 'Third item here.', 'Fourth item here.', 'Fifth item here.']);
  });

  it('skips code, tables, headings and markers, and does not repeat a point', () => {
    const text = [
      '## A heading line that is long',
      'Intro sentence of the answer.',
      '```js',
      'const ignored = "A code line inside the fence.";',
      '```',
      '| a table row that is long |',
      '[ORIGINAL_ANSWER] a marker line',
      '<vrix_note>internal</vrix_note>',
      '',
      'Intro sentence of the answer.',
      '',
      'Closing sentence of the answer.',
    ].join('\n');
    expect(extractKeyPoints(text)).toEqual(['Intro sentence of the answer.', 'Closing sentence of the answer.']);
  });

  it('a longer fence closes only with a fence at least as long', () => {
    const text = ['````', '```', 'Inside the outer fence still.', '````', 'After the fence comes this.'].join('\n');
    expect(extractKeyPoints(text)).toEqual(['After the fence comes this.']);
  });

  it('cuts Chinese and Japanese sentences right after their full stops', () => {
    expect(extractKeyPoints('我负责了整个平台的迁移工作。我们把成本降低了三分之一！团队也扩大了很多倍？')).toEqual(['我负责了整个平台的迁移工作。', '我们把成本降低了三分之一！', '团队也扩大了很多倍？']);
  });

  it('key points: verbatim cues first, else extracted once complete, none while streaming', () => {
    const answer = 'We shipped the product early. Users liked it a lot.';
    expect(keyPointsOf(answer, ['shipped the product', 'not in the answer', '  '], false)).toEqual(['shipped the product']);
    expect(keyPointsOf(answer, ['not in the answer'], true)).toEqual(['We shipped the product early.', 'Users liked it a lot.']);
    expect(keyPointsOf(answer, ['not in the answer'], false)).toEqual([]);
  });
});

describe('groupTranscript', () => {
  const line = (id: string, source: 'user' | 'remote', timestamp: number, text = id, isFinal = true): TranscriptEntry => ({ id, text, source, timestamp, order: timestamp, isFinal });

  it('joins the other party within 3.5 s on system audio, not after 4 s', () => {
    const grouped = groupTranscript([line('a', 'remote', 0), line('b', 'remote', 3_000), line('c', 'remote', 7_000)], 'system');
    expect(grouped.map((g) => [g.text, g.timestamp])).toEqual([
      ['a b', 3_000],
      ['c', 7_000],
    ]);
  });

  it('joins the microphone whatever the gap, never across speakers, partial lines or blanks', () => {
    const grouped = groupTranscript([line('a', 'user', 0), line('b', 'user', 60_000), line('x', 'user', 61_000, '   '), line('c', 'remote', 62_000), line('d', 'remote', 62_500, 'd', false)], 'mic');
    expect(grouped.map((g) => g.text)).toEqual(['a b', 'c', 'd']);
  });
});

it.each([
  ['13', 13],
  ['19', 19],
  ['16', 15],
  [' 17', 15],
  ['abc', 15],
  [null, 15],
])('transcript text size %j reads as %d', (stored, size) => {
  expect(transcriptFontSizeOf(stored)).toBe(size);
});
