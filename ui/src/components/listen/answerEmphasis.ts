// The emphasis of an answer read at a glance while speaking: one anchor (the first short bold
// text, underlined), two highlights (a cue or the leading clause of a paragraph made bold) and three
// figures (numbers set off). A rehype-style pass over the HTML tree of one rendered block: it changes
// the tree it is given and returns the counters the next block starts from, so a streamed answer
// only works again on its last block.
import type { Element, ElementContent, Root, RootContent, Text } from 'hast';
import { MAX_CLAUSE, leadingClause, length, paragraphCuts, platformSegmenter, type SentenceSegmenter } from './answerSentences';

export const ANCHOR_ATTR = 'data-answer-anchor';
export const HIGHLIGHT_ATTR = 'data-answer-highlight';
export const FIGURE_ATTR = 'data-answer-figure';

// What the pass has used so far in the answer.
export interface EmphasisCounters {
  anchors: number;
  highlights: number;
  figures: number;
}

export const NO_EMPHASIS: EmphasisCounters = Object.freeze({ anchors: 0, highlights: 0, figures: 0 });

const MAX_ANCHORS = 1;
const MAX_HIGHLIGHTS = 2;
const MAX_FIGURES = 3;

export interface EmphasisOptions {
  cues: readonly string[];
  // The sentence segmenter; null uses the punctuation rules alone.
  segmenter?: SentenceSegmenter | null;
}

// Elements whose text is never emphasised (and paragraphs holding one are never cut or highlighted).
const EXCLUDED = new Set(['pre', 'code', 'svg', 'math', 'button', 'script', 'style', 'img', 'br', 'annotation', 'semantics']);
const isExcluded = (e: Element): boolean => {
  if (EXCLUDED.has(e.tagName)) return true;
  const cls: unknown = e.properties?.className;
  const classes: string[] = Array.isArray(cls) ? cls.map(String) : typeof cls === 'string' ? cls.split(/\s+/) : [];
  return classes.some((c) => c === 'katex' || c === 'katex-display' || c === 'language-math') || e.properties?.dataRendered === 'math';
};
const isBold = (e: Element) => e.tagName === 'strong' || e.tagName === 'b';

// The attributes this pass owns: any already in the answer's own markup are dropped first.
const OWN_PROPERTIES = ['dataAnswerAnchor', 'dataAnswerHighlight', 'dataAnswerFigure', 'dataReadingToken', 'dataReadingIndex'];

type Parent = Root | Element;
type Child = RootContent | ElementContent;

const textOf = (node: Child | Root): string => {
  if (node.type === 'text') return node.value;
  if (node.type === 'element' || node.type === 'root') return node.children.map((c) => textOf(c as Child)).join('');
  return '';
};

const containsExcluded = (node: Element): boolean =>
  node.children.some((c) => c.type === 'element' && (isExcluded(c) || containsExcluded(c)));
const containsBold = (nodes: readonly ElementContent[]): boolean =>
  nodes.some((c) => c.type === 'element' && ((isBold(c) && textOf(c).trim() !== '') || containsBold(c.children)));

const el = (tagName: string, properties: Element['properties'], children: ElementContent[]): Element => ({ type: 'element', tagName, properties, children });

// Splits inline content at a text offset (UTF-16), copying the elements the cut runs through.
function splitAt(nodes: readonly ElementContent[], offset: number): [ElementContent[], ElementContent[]] {
  const left: ElementContent[] = [];
  const right: ElementContent[] = [];
  let at = 0;
  for (const node of nodes) {
    const size = textOf(node).length;
    if (at + size <= offset) left.push(node);
    else if (at >= offset) right.push(node);
    else if (node.type === 'text') {
      left.push({ type: 'text', value: node.value.slice(0, offset - at) });
      right.push({ type: 'text', value: node.value.slice(offset - at) });
    } else if (node.type === 'element') {
      const [l, r] = splitAt(node.children, offset - at);
      left.push({ ...node, properties: { ...node.properties }, children: l });
      right.push({ ...node, properties: { ...node.properties }, children: r });
    } else left.push(node);
    at += size;
  }
  return [left, right];
}

// The cue, when one fits, else the leading clause: what a paragraph's highlight would make bold.
export function usableCues(cues: readonly string[]): string[] {
  return cues.filter((cue) => {
    const n = length(cue);
    if (n < 12 || n > 100) return false;
    if (cue.trim().split(/\s+/).length > 14) return false;
    if (/[.!?。！？]$/.test(cue)) return false;
    return !/[\n*`[\]]/.test(cue);
  });
}

function highlightPhrase(text: string, cues: readonly string[]): string | null {
  const half = length(text) / 2;
  const cue = cues.find((c) => text.includes(c) && length(c) < half);
  if (cue) return cue;
  const clause = leadingClause(text);
  return clause && length(clause) <= MAX_CLAUSE ? clause : null;
}

class Pass {
  constructor(
    private readonly counters: EmphasisCounters,
    private readonly cues: string[],
    private readonly segmenter: SentenceSegmenter | null,
  ) {}

  get result(): EmphasisCounters {
    return { ...this.counters };
  }

  // Walks the children of parent in document order.
  children(parent: Parent): void {
    const out: Child[] = [];
    for (const child of parent.children as Child[]) {
      if (child.type === 'text') out.push(...this.figures(child));
      else if (child.type !== 'element') out.push(child);
      else {
        for (const name of OWN_PROPERTIES) delete child.properties?.[name];
        if (isExcluded(child)) out.push(child);
        else if (child.tagName === 'p' && !containsExcluded(child)) {
          for (const piece of this.paragraph(child)) {
            this.element(piece);
            out.push(piece);
          }
        } else {
          this.element(child);
          out.push(child);
        }
      }
    }
    parent.children = out as typeof parent.children;
  }

  private element(e: Element): void {
    if (isBold(e) && this.counters.anchors < MAX_ANCHORS && length(textOf(e)) <= MAX_CLAUSE && textOf(e).trim() !== '') {
      this.counters.anchors += 1;
      const anchor = el('span', { [ANCHOR_ATTR]: '' }, e.children);
      e.children = [anchor];
      this.children(anchor);
      return;
    }
    this.children(e);
  }

  // The paragraph, cut at sentence ends when long, with its highlight made bold.
  private paragraph(p: Element): Element[] {
    const text = textOf(p);
    const phrase = !containsBold(p.children) && this.counters.highlights < MAX_HIGHLIGHTS ? highlightPhrase(text, this.cues) : null;
    const pieces: Element[] = [];
    let rest = p.children;
    let from = 0;
    for (const cut of paragraphCuts(text, this.segmenter)) {
      const [left, right] = splitAt(rest, cut - from);
      pieces.push({ ...p, properties: { ...p.properties }, children: left });
      rest = right;
      from = cut;
    }
    pieces.push({ ...p, children: rest });
    if (phrase) for (const piece of pieces) this.highlight(piece, phrase);
    return pieces;
  }

  private highlight(piece: Element, phrase: string): void {
    if (this.counters.highlights >= MAX_HIGHLIGHTS || containsBold(piece.children)) return;
    const at = textOf(piece).indexOf(phrase);
    if (at < 0) return;
    const [before, rest] = splitAt(piece.children, at);
    const [inside, after] = splitAt(rest, phrase.length);
    piece.children = [...before, el('strong', { [HIGHLIGHT_ATTR]: '' }, inside), ...after];
    this.counters.highlights += 1;
  }

  // A text node with its first numbers (while any are left) set off.
  private figures(node: Text): Child[] {
    if (this.counters.figures >= MAX_FIGURES) return [node];
    const out: Child[] = [];
    let last = 0;
    for (const m of node.value.matchAll(FIGURE)) {
      if (this.counters.figures >= MAX_FIGURES) break;
      if (m.index > last) out.push({ type: 'text', value: node.value.slice(last, m.index) });
      out.push(el('span', { [FIGURE_ATTR]: '' }, [{ type: 'text', value: m[0] }]));
      last = m.index + m[0].length;
      this.counters.figures += 1;
    }
    if (last === 0) return [node];
    if (last < node.value.length) out.push({ type: 'text', value: node.value.slice(last) });
    return out;
  }
}

// A number standing alone: an optional sign, digits in groups joined by a point, a comma or a
// (narrow) no-break space, and an optional per cent sign.
const FIGURE = /(?<![\p{L}\p{N}_])[+\u2212-]?\p{Nd}+(?:[.,\u00a0\u202f]\p{Nd}+)*(?:\s?[%％])?(?![\p{L}\p{N}_])/gu;

// Emphasises one block's tree, starting from the counters the blocks before it left.
export function emphasizeTree(tree: Root, options: EmphasisOptions, before: EmphasisCounters = NO_EMPHASIS): EmphasisCounters {
  const segmenter = options.segmenter === undefined ? platformSegmenter() : options.segmenter;
  const pass = new Pass({ ...before }, usableCues(options.cues), segmenter);
  pass.children(tree);
  return pass.result;
}

// The same as a rehype plugin: `unified().use(rehypeAnswerEmphasis, { cues })`.
export function rehypeAnswerEmphasis(options: EmphasisOptions) {
  return (tree: Root): void => {
    emphasizeTree(tree, options);
  };
}
