// Where the sentences and the leading clause of an answer's paragraph end. Lengths are counted in
// characters (code points), never in UTF-16 units.

export const length = (text: string): number => {
  let n = 0;
  for (const _ of text) n += 1;
  return n;
};

// Titles and "etc" end with a full stop that does not end the sentence.
const ABBREVIATION = /(?:^|[^\p{L}\p{N}])(?:dr|mr|mrs|ms|mme|m|prof|etc)$/iu;
const ABBREVIATION_STOP = /(?:^|[^\p{L}\p{N}])(?:dr|mr|mrs|ms|mme|m|prof|etc)\.$/iu;

export const endsWithAbbreviation = (text: string): boolean => ABBREVIATION.test(text.trimEnd());
export const endsWithAbbreviationStop = (text: string): boolean => ABBREVIATION_STOP.test(text.trimEnd());

const CLOSERS = `"'”’»›)\\]}`;
const CJK_CLOSERS = '」』）】〉》］)\\]';

// Sentence ends without a platform segmenter: Latin, Arabic and Devanagari stops with their closing
// quotes or brackets and the white space after them; full-width stops with their closing brackets.
const FALLBACK_END = new RegExp(`[.!?؟।॥][${CLOSERS}]*\\s+|[。！？][${CJK_CLOSERS}]*`, 'gu');

export interface SentenceSegmenter {
  segment(text: string): Iterable<{ index: number; segment: string }>;
}

// The platform's sentence segmenter, when it has one.
export function platformSegmenter(): SentenceSegmenter | null {
  const I = (globalThis as { Intl?: typeof Intl }).Intl;
  if (!I || typeof I.Segmenter !== 'function') return null;
  return new I.Segmenter(undefined, { granularity: 'sentence' });
}

// The offsets (UTF-16) at which sentences end, the text's end excluded.
export function sentenceEnds(text: string, segmenter: SentenceSegmenter | null): number[] {
  const ends: number[] = [];
  if (segmenter) {
    for (const s of segmenter.segment(text)) {
      const end = s.index + s.segment.length;
      if (end < text.length) ends.push(end);
    }
    return ends;
  }
  for (const m of text.matchAll(FALLBACK_END)) {
    const end = m.index + m[0].length;
    if (end < text.length) ends.push(end);
  }
  return ends;
}

export const MIN_PIECE = 100;

// Where a long paragraph is cut: at a sentence end once the piece since the last cut is at least 100
// characters, never at the text's end and never after a title or "etc.".
export function paragraphCuts(text: string, segmenter: SentenceSegmenter | null): number[] {
  if (length(text) < MIN_PIECE) return [];
  const cuts: number[] = [];
  let from = 0;
  for (const end of sentenceEnds(text, segmenter)) {
    const piece = text.slice(from, end);
    if (length(piece) < MIN_PIECE) continue;
    if (text.slice(end).trim() === '') break;
    if (endsWithAbbreviationStop(piece)) continue;
    cuts.push(end);
    from = end;
  }
  return cuts;
}

// Clause marks in text order: Latin punctuation with the white space after it, the full-width and
// Arabic marks alone, and sentence ends.
const CLAUSE_MARK = new RegExp(
  `[,;:](?=\\s)|[，；：،؛]|[.!?؟।॥][${CLOSERS}]*(?=\\s|$)|[。！？][${CJK_CLOSERS}]*`,
  'gu',
);

export const MAX_CLAUSE = 140;
const MIN_CLAUSE = 12;
const MIN_AFTER_CLAUSE = 24;

// The leading clause of a text: the first text before a clause mark that is long enough and leaves
// enough after it, or none when a clause before a mark runs over 140 characters.
export function leadingClause(text: string): string | null {
  for (const m of text.matchAll(CLAUSE_MARK)) {
    const before = text.slice(0, m.index).trim();
    if (endsWithAbbreviation(before)) continue;
    const n = length(before);
    if (n > MAX_CLAUSE) return null;
    if (n >= MIN_CLAUSE && length(text.slice(m.index + m[0].length).trim()) >= MIN_AFTER_CLAUSE) return before;
  }
  return null;
}
