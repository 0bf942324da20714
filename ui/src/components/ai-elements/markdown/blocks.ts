// AI text as Markdown, one top-level block at a time: a block that is finished renders once and
// keeps its HTML while later text arrives; only the last block of a streaming text is completed
// (open bold, code or links closed) before it renders, so no raw markers show mid-stream.
// The parser recurses once per level of nesting, so nesting is capped before it reads the text, and
// a block it still cannot read shows as plain text while the rest renders.
import { Marked, type Token, type Tokens } from 'marked';
import remend from 'remend';
import { mathExtensions } from './math';
import { capNesting } from './nesting';

const markdown = new Marked({ gfm: true, breaks: false, extensions: mathExtensions });

export interface RenderedBlock {
  // The block's Markdown source; with its position it identifies the block across chunks.
  raw: string;
  // Markdown's HTML, not yet sanitised: the component that shows it sanitises it.
  markup: string;
}

// A pass a caller hands the renderer to rework the blocks' markup before it is sanitised and shown
// (the Listen answer's emphasis). What it adds is kept only where the sanitiser's answer marks allow.
export type MarkupPass = (blocks: RenderedBlock[]) => RenderedBlock[];

type Links = Tokens.Generic['links'];

const escapeHtml = (text: string) => text.replace(/[&<>"']/g, (c) => `&#${c.charCodeAt(0)};`);

// A block the parser failed on: its source as one paragraph of text.
export const plainBlock = (raw: string) => `<p>${escapeHtml(raw.trim())}</p>\n`;

function parse(tokens: Token[], links: Links): string {
  const list = Object.assign([...tokens], { links: links ?? {} }) as Token[] & { links: Links };
  try {
    return markdown.parser(list as never);
  } catch (e) {
    console.error('❌ Markdown block could not be rendered', e instanceof Error ? e.message : e);
    return plainBlock(rawOf(tokens));
  }
}

// The markup of one block's source, cached because a finished block is asked for on every chunk.
const cache = new Map<string, string>();
const CACHE_LIMIT = 2_000;

function blockHtml(raw: string, tokens: Token[], links: Links): string {
  // A reference link's target is defined elsewhere in the text: such blocks are not cached.
  if (links && Object.keys(links).length > 0) return parse(tokens, links);
  const hit = cache.get(raw);
  if (hit !== undefined) return hit;
  const html = parse(tokens, links);
  if (cache.size >= CACHE_LIMIT) cache.clear();
  cache.set(raw, html);
  return html;
}

// The block tokens of recent texts. A streamed text grows at its end, and everything before its last
// block stays as it was: only that block and what follows it are read again. A text with link
// definitions is always read whole, since a definition reaches back into earlier blocks.
interface Lexed {
  text: string;
  tokens: Token[];
  links: Links;
}
const recent: Lexed[] = [];
const RECENT_LIMIT = 8;
const hasLinks = (links: Links) => !!links && Object.keys(links).length > 0;
const linksOf = (tokens: Token[]) => (tokens as unknown as { links: Links }).links;
const rawOf = (tokens: Token[]) => tokens.reduce((all, t) => all + t.raw, '');

function lexWhole(text: string): Lexed {
  const tokens = markdown.lexer(text);
  return { text, tokens: [...tokens], links: linksOf(tokens) };
}

function lexGrown(prev: Lexed, text: string): Lexed | null {
  let last = prev.tokens.length - 1;
  while (last >= 0 && prev.tokens[last]!.type === 'space') last -= 1;
  if (last <= 0) return null;
  const kept = prev.tokens.slice(0, last);
  const from = rawOf(kept).length;
  const tail = markdown.lexer(text.slice(from));
  if (hasLinks(linksOf(tail)) || rawOf(tail) !== text.slice(from)) return null;
  return { text, tokens: [...kept, ...tail], links: prev.links };
}

function lex(text: string): Lexed {
  let base: Lexed | undefined;
  for (const r of recent) if (text.length > r.text.length && text.startsWith(r.text) && (!base || r.text.length > base.text.length)) base = r;
  const lexed = (base && !hasLinks(base.links) && lexGrown(base, text)) || lexWhole(text);
  // Only a text its tokens spell out exactly can be grown from later.
  if (rawOf(lexed.tokens) === text) {
    const at = recent.findIndex((r) => r === base);
    if (at >= 0) recent.splice(at, 1);
    recent.unshift(lexed);
    recent.length = Math.min(recent.length, RECENT_LIMIT);
  }
  return lexed;
}

// Text the lexer could not read whole: read paragraph by paragraph, a paragraph it cannot read
// shown as plain text.
function paragraphBlocks(text: string): RenderedBlock[] {
  return text
    .split(/\n[ \t]*\n/)
    .filter((raw) => raw.trim() !== '')
    .map((raw) => {
      try {
        return { raw, markup: parse(markdown.lexer(raw), {}) };
      } catch {
        return { raw, markup: plainBlock(raw) };
      }
    });
}

function streamingTail(raw: string, links: Links): string {
  try {
    return parse(markdown.lexer(remend(raw)), links);
  } catch (e) {
    console.error('❌ Markdown block could not be rendered', e instanceof Error ? e.message : e);
    return plainBlock(raw);
  }
}

export function renderBlocks(source: string, streaming: boolean): RenderedBlock[] {
  const text = capNesting(source);
  let lexed: Lexed;
  try {
    lexed = lex(text);
  } catch (e) {
    console.error('❌ Markdown text could not be read', e instanceof Error ? e.message : e);
    return paragraphBlocks(text);
  }
  const { tokens, links } = lexed;
  const blocks = tokens.filter((t) => t.type !== 'space');
  return blocks.map((token, i) => {
    // The unfinished tail: completed for display only, never cached.
    if (streaming && i === blocks.length - 1) return { raw: token.raw, markup: streamingTail(token.raw, links) };
    return { raw: token.raw, markup: blockHtml(token.raw, [token], links) };
  });
}

// Links in AI text open in the user's browser; the page itself never navigates.
export const EXTERNAL_LINK = /^(?:https?:|mailto:)/i;
