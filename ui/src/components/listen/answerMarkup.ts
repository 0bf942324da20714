// The markup pass of a readable answer: each rendered block's HTML goes through the emphasis and,
// for voice following, the word tokens. A block is worked on again only when its markup or what the
// blocks before it used changed, so a streamed answer costs one block per chunk.
import { fromHtml } from 'hast-util-from-html';
import { toHtml } from 'hast-util-to-html';
import type { MarkupPass, RenderedBlock } from '../ai-elements/markdown/blocks';
import { emphasizeTree, NO_EMPHASIS, type EmphasisCounters } from './answerEmphasis';
import type { SentenceSegmenter } from './answerSentences';
import { tokenizeTree } from './readingTokens';

interface PassState extends EmphasisCounters {
  tokens: number;
}

interface Done {
  markup: string;
  before: PassState;
  after: PassState;
  out: string;
}

export interface AnswerPassOptions {
  cues: readonly string[];
  tokenizeWords: boolean;
  segmenter?: SentenceSegmenter | null;
}

const same = (a: PassState, b: PassState) => a.anchors === b.anchors && a.highlights === b.highlights && a.figures === b.figures && a.tokens === b.tokens;

export function emphasizeMarkup(markup: string, options: AnswerPassOptions, before: PassState): { out: string; after: PassState } {
  const tree = fromHtml(markup, { fragment: true });
  const counters = emphasizeTree(tree, { cues: options.cues, segmenter: options.segmenter }, before);
  const tokens = options.tokenizeWords ? tokenizeTree(tree, before.tokens) : before.tokens;
  return { out: toHtml(tree), after: { ...counters, tokens } };
}

// One pass per shown answer: it keeps what it made for each block.
export function createAnswerPass(options: AnswerPassOptions): MarkupPass & { worked: () => number } {
  let done: Done[] = [];
  let worked = 0;
  const pass = (blocks: RenderedBlock[]): RenderedBlock[] => {
    let state: PassState = { ...NO_EMPHASIS, tokens: 0 };
    const next: Done[] = [];
    const out = blocks.map((block, i) => {
      const kept = done[i];
      let entry: Done;
      if (kept && kept.markup === block.markup && same(kept.before, state)) entry = kept;
      else {
        worked += 1;
        try {
          const r = emphasizeMarkup(block.markup, options, state);
          entry = { markup: block.markup, before: state, after: r.after, out: r.out };
        } catch (e) {
          // A block the pass cannot read is shown as Markdown made it.
          console.error('❌ answer emphasis failed', e);
          entry = { markup: block.markup, before: state, after: state, out: block.markup };
        }
      }
      next.push(entry);
      state = entry.after;
      return { raw: block.raw, markup: entry.out };
    });
    done = next;
    return out;
  };
  return Object.assign(pass, { worked: () => worked });
}
