// AI text as Markdown, one top-level block at a time: a block that is finished renders once and
// keeps its HTML while later text arrives; only the last block of a streaming text is completed
// (open bold, code or links closed) before it renders, so no raw markers show mid-stream.
import { Lexer, Parser, type Token, type Tokens } from 'marked';
import remend from 'remend';

const OPTIONS = { gfm: true, breaks: false } as const;

export interface RenderedBlock {
  // The block's Markdown source; with its position it identifies the block across chunks.
  raw: string;
  // Markdown's HTML, not yet sanitised: the component that shows it sanitises it.
  markup: string;
}

type Links = Tokens.Generic['links'];

function parse(tokens: Token[], links: Links): string {
  const list = Object.assign([...tokens], { links: links ?? {} }) as Token[] & { links: Links };
  return Parser.parse(list as never, OPTIONS);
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

export function renderBlocks(text: string, streaming: boolean): RenderedBlock[] {
  const tokens = Lexer.lex(text, OPTIONS);
  const links = (tokens as unknown as { links: Links }).links;
  const blocks = tokens.filter((t) => t.type !== 'space');
  return blocks.map((token, i) => {
    if (streaming && i === blocks.length - 1) {
      // The unfinished tail: completed for display only, never cached.
      const completed = remend(token.raw);
      const tail = Lexer.lex(completed, OPTIONS);
      return { raw: token.raw, markup: parse(tail, links) };
    }
    return { raw: token.raw, markup: blockHtml(token.raw, [token], links) };
  });
}

// Links in AI text open in the user's browser; the page itself never navigates.
export const EXTERNAL_LINK = /^(?:https?:|mailto:)/i;
