// @vitest-environment jsdom
// The readable answer's markup pass on HTML as Markdown makes it: the anchor, the two highlights,
// the three figures, what is never touched, where long paragraphs are cut; the word tokens; and the
// language an answer is followed in.
import { describe, expect, it } from 'vitest';
import { renderBlocks } from '../../src/components/ai-elements/markdown/blocks';
import { createAnswerPass, emphasizeMarkup } from '../../src/components/listen/answerMarkup';
import { usableCues } from '../../src/components/listen/answerEmphasis';
import { identifyAnswerLanguage } from '../../src/components/listen/answerLanguage';
import { leadingClause, paragraphCuts, platformSegmenter } from '../../src/components/listen/answerSentences';
import { tokenize } from '../../src/components/listen/readingTokens';

const START = { anchors: 0, highlights: 0, figures: 0, tokens: 0 };
// The markup the answer's renderer makes.
const html = (md: string) => renderBlocks(md, false).map((b) => b.markup).join('');
function emphasize(md: string, cues: string[] = [], segmenter?: null) {
  return emphasizeMarkup(html(md), { cues, tokenizeWords: false, segmenter }, START);
}
const doc = (markup: string) => {
  const d = document.createElement('div');
  d.innerHTML = markup;
  return d;
};
const texts = (markup: string, selector: string) => Array.from(doc(markup).querySelectorAll(selector), (e) => e.textContent);

const LONG_BOLD = 'x'.repeat(150);

describe('emphasis', () => {
  it.each([
    ['the first short bold text', 'We **ship weekly** and **test daily** here.', ['ship weekly']],
    ['a bold of 140 characters', `A **${'a'.repeat(140)}** b`, ['a'.repeat(140)]],
    ['a bold of 150 characters gives no anchor from it', `A **${LONG_BOLD}** b`, []],
    ['a later short bold after a long one', `A **${LONG_BOLD}** and **then this** b`, ['then this']],
    ['a highlight becomes the anchor when nothing was bold', 'I rebuilt the billing service, moving it from nightly batches to events in a quarter.', ['I rebuilt the billing service']],
    ['bold in a heading counts', '## **Plan** first\n\nthen **later**', ['Plan']],
  ])('anchor: %s', (_name, md, anchors) => {
    expect(texts(emphasize(md).out, '[data-answer-anchor]')).toEqual(anchors);
  });

  it.each([
    ['the leading clause of each paragraph, two at most', 'First I measured the baseline, then I compared the results over two weeks.\n\nSecond I shipped a small slice, then we watched the error rates for a while.\n\nThird I wrote the review, and everybody agreed to keep the new design afterwards.', [], ['First I measured the baseline', 'Second I shipped a small slice']],
    ['a usable cue shorter than half the paragraph wins over the clause', 'In my last role, I led the rebuild of our billing service with a team of four people.', ['rebuild of our billing'], ['rebuild of our billing']],
    ['a cue longer than half the paragraph is not used', 'In my last role, the billing service rebuild went well.', ['the billing service rebuild went'], ['In my last role']],
    ['no highlight in a paragraph with bold text', 'In my last role, I led **the rebuild** of our billing service with a team of four.', [], []],
    ['no leading clause when the first clause runs over 140 characters', `${'word '.repeat(30)}and more, then the rest of the sentence is long enough.`, [], []],
    ['a clause under 12 characters is passed over for the next one', 'Yes, I did it, and I would do it again in the same way tomorrow.', [], ['Yes, I did it']],
    ['a clause needs 24 characters after it', 'I measured the baseline, then left.', [], []],
    ['"Dr." does not end the leading clause', 'I asked Dr. Martin for advice, and she told me to rebuild the service around events.', [], ['I asked Dr. Martin for advice']],
    ['full-width marks end a clause', '我们先测量了基线数据情况，然后我们比较了两周的结果并且写了一份很长的报告给团队看看。', [], ['我们先测量了基线数据情况']],
    ['nothing inside code, a table or a list item', '- In my last role, I led the rebuild of our billing service.\n\n`code, with clause and more text after it here`', [], []],
  ])('highlight: %s', (_name, md, cues, highlights) => {
    expect(texts(emphasize(md, cues).out, '[data-answer-highlight]')).toEqual(highlights);
  });

  it.each([
    ['three per answer, the fourth left alone', 'We grew 12 users to 1,200, then 3.5 and 4.', ['12', '1,200', '3.5']],
    ['signs, per cent with a space and no-break groups', 'From −5 to +10 % and 1\u00a0000 and 7％ here', ['−5', '+10 %', '1\u00a0000']],
    ['not inside a word', 'Use v2 and B12 or x3y, then 42.', ['42']],
    ['never in code, math, images or buttons', '`12` and $$3$$ and ![7](data:image/png;base64,AA) and <button>8</button> then 9', ['9']],
    ['in a table and a list', '| a |\n|---|\n| 1 |\n\n- 2 items', ['1', '2']],
  ])('figures: %s', (_name, md, figures) => {
    expect(texts(emphasize(md).out, '[data-answer-figure]')).toEqual(figures);
  });

  it('cuts a long paragraph at sentence ends after 100 characters, never after a title or "etc."', () => {
    const md =
      'The first part of my answer is about the way we planned the whole migration over many weeks. It ended well. ' +
      'Then I spoke with Mr. Dupont, Mme. Leroy, Prof. Klein and Dr. Who about the budget, the staffing, the timeline, etc. And so on until the end. Last one.';
    for (const segmenter of [undefined, null] as const) {
      const paragraphs = texts(emphasize(md, [], segmenter).out, 'p').map((t) => t!.trim());
      expect(paragraphs[0]).toBe('The first part of my answer is about the way we planned the whole migration over many weeks. It ended well.');
      expect(paragraphs.length).toBeGreaterThanOrEqual(2);
      for (const p of paragraphs) expect(p).not.toMatch(/(?:Mr|Mme|Prof|Dr|etc)\.$/);
      expect(paragraphs.join(' ')).toBe(md.trim());
    }
  });

  it.each(['Dr', 'Mr', 'Mrs', 'Ms', 'Mme', 'M', 'Prof', 'etc', 'DR', 'prof'])('no cut after "%s."', (abbr) => {
    const text = `${'a'.repeat(100)} and then ${abbr}. Smith came to see us about the plan for the next months.`;
    for (const segmenter of [platformSegmenter(), null]) expect(paragraphCuts(text, segmenter)).toEqual([]);
  });

  it('the fallback cuts after Unicode stops with their closing quotes', () => {
    const a = `${'a'.repeat(100)}!» `;
    expect(paragraphCuts(`${a}next sentence here`, null)).toEqual([a.length]);
    const b = `${'字'.repeat(100)}。」`;
    expect(paragraphCuts(`${b}下一句话`, null)).toEqual([b.length]);
    // Never at the text's end, and nothing under 100 characters.
    expect(paragraphCuts(`${'a'.repeat(100)}. `, null)).toEqual([]);
    expect(paragraphCuts('Short. Text. Here.', null)).toEqual([]);
  });

  it('the leading clause of a text', () => {
    expect(leadingClause('In my last role; I led a team of four engineers for a year.')).toBe('In my last role');
    expect(leadingClause('Short text.')).toBeNull();
    expect(leadingClause('Mr. Smith and I rebuilt it: the billing service went event driven.')).toBe('Mr. Smith and I rebuilt it');
  });

  it('usable cues', () => {
    expect(
      usableCues(['short', 'a cue of right size', 'ends with a stop.', 'has * star in it', 'has [link] in it', 'line\nfeed in it here', 'x'.repeat(101), 'one two three four five six seven eight nine ten eleven twelve thirteen fourteen fifteen']),
    ).toEqual(['a cue of right size']);
  });

  it.each([
    ['broken Markdown', '**bold *never closed [link('],
    ['only code', '```ts\nconst total = 12, other = 3;\n```'],
    ['only a table', '| a, with a clause | 12 |\n|---|---|\n| b | 3 |'],
    ['only emoji', '😀 🎉 👍'],
    ['raw HTML with its own marks', '<span data-answer-anchor data-reading-index="3">fake</span> text'],
  ])('%s renders without emphasis and without error', (_name, md) => {
    const { out } = emphasize(md);
    expect(out).not.toMatch(/data-answer-(?:anchor|highlight)|data-reading/);
  });

  it('the counters carry from block to block, and only changed blocks are worked again', () => {
    const pass = createAnswerPass({ cues: [], tokenizeWords: false });
    const blocks = ['**one** and 1 2', '**two** and 3 4'].map((md) => ({ raw: md, markup: html(md) }));
    const out = pass(blocks);
    expect(texts(out.map((b) => b.markup).join(''), '[data-answer-anchor]')).toEqual(['one']);
    expect(texts(out.map((b) => b.markup).join(''), '[data-answer-figure]')).toEqual(['1', '2', '3']);
    const before = pass.worked();
    const grown = [...blocks, { raw: 'three 5', markup: html('three 5') }];
    const again = pass(grown);
    expect(pass.worked() - before).toBe(1);
    expect(again[0]!.markup).toBe(out[0]!.markup);
  });
});

describe('word tokens', () => {
  it.each([
    ['words and punctuation', 'Hello, world!', ['Hello', 'world']],
    ['apostrophes and hyphens stay in the word', "I'm a well-known dev’s friend", ["I'm", 'a', 'well-known', 'dev’s', 'friend']],
    ['a leading apostrophe or hyphen is not a word start', "'quoted' -dash", ["quoted'", 'dash']],
    ['digits and marks', 'café 2026 naïve 3.5', ['café', '2026', 'naïve', '3', '5']],
    ['Han, Hiragana and Katakana one character each', '日本語のテスト', ['日', '本', '語', 'の', 'テ', 'ス', 'ト']],
    ['latin next to Han', 'AI模型', ['AI', '模', '型']],
    ['emoji alone', '😀 🎉', []],
  ])('%s', (_name, text, tokens) => {
    expect(tokenize(text)).toEqual(tokens);
  });

  it('every token is a numbered span holding the text up to the next; code is left alone', () => {
    const { out, after } = emphasizeMarkup(html('Say *hello* now. `not this`'), { cues: [], tokenizeWords: true }, { ...START, tokens: 5 });
    const spans = Array.from(doc(out).querySelectorAll('[data-reading-token]'));
    expect(spans.map((s) => [s.getAttribute('data-reading-token'), s.getAttribute('data-reading-index'), s.textContent])).toEqual([
      ['Say', '5', 'Say '],
      ['hello', '6', 'hello'],
      ['now', '7', 'now. '],
    ]);
    expect(after.tokens).toBe(8);
    expect(doc(out).querySelector('code')!.innerHTML).toBe('not this');
  });
});

describe('identifyAnswerLanguage', () => {
  const words = (text: string) => tokenize(text);
  it.each([
    ['English', 'I am proudest of rebuilding our billing service, because we moved it from nightly batches to events and the whole team owned every decision.', 'en'],
    ['French', "Je suis très fier d'avoir reconstruit notre service de facturation : nous sommes passés des traitements de nuit aux événements, et toute l'équipe a porté chaque décision.", 'fr'],
    ['Spanish gives none', 'Estoy muy orgulloso de haber reconstruido nuestro servicio de facturación, pasamos de lotes nocturnos a eventos y todo el equipo participó en cada decisión.', null],
    ['German gives none', 'Ich bin stolz darauf, dass wir unseren Abrechnungsdienst neu gebaut haben und das ganze Team jede Entscheidung mitgetragen hat.', null],
    ['fewer than 35 letters gives none', 'Yes, I led the team of ten.', null],
    ['only figures give none', '12 34 56 78 90 12 34 56 78 90 12 34 56 78 90 12 34 56 78 90', null],
  ])('%s', (_name, text, language) => {
    expect(identifyAnswerLanguage(words(text))).toBe(language);
  });

  it('the identifier keeps its score scale: the best is 1 and the rest below', async () => {
    const { francAll } = await import('franc-min');
    const ranked = francAll('I am proudest of rebuilding our billing service, because we moved it from nightly batches to events.', { minLength: 35 });
    expect(ranked[0]).toEqual(['eng', 1]);
    expect(ranked[1]![1]).toBeGreaterThan(0);
    expect(ranked[1]![1]).toBeLessThan(0.92);
  });
});
