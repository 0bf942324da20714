// The words of an answer as voice following counts them: each Han, Hiragana or Katakana character
// alone, or a run that starts with a letter or digit and goes on with letters, marks, digits,
// apostrophes and hyphens. In the HTML tree every token becomes a span carrying the token and its
// index, which also holds the text up to the next token; code, math, buttons, SVG, styles and
// scripts are left as they are.
import type { Element, ElementContent, Root, RootContent } from 'hast';

export const TOKEN_ATTR = 'data-reading-token';
export const INDEX_ATTR = 'data-reading-index';

const CJK = '\\p{sc=Han}\\p{sc=Hiragana}\\p{sc=Katakana}';
const TOKEN = new RegExp(`[${CJK}]|(?![${CJK}])[\\p{L}\\p{N}](?:(?![${CJK}])[\\p{L}\\p{M}\\p{N}'’\\-‐])*`, 'gu');

export function tokenize(text: string): string[] {
  return Array.from(text.matchAll(TOKEN), (m) => m[0]);
}

const SKIPPED = new Set(['pre', 'code', 'button', 'svg', 'math', 'style', 'script']);
const skipped = (e: Element): boolean => {
  if (SKIPPED.has(e.tagName)) return true;
  const cls = e.properties?.className;
  const classes = Array.isArray(cls) ? cls.map(String) : [];
  return classes.includes('katex') || classes.includes('language-math');
};

type Parent = Root | Element;

// Wraps the tokens of one block's tree, numbering them from `first`; returns the next free index.
export function tokenizeTree(tree: Root, first = 0): number {
  let next = first;
  const walk = (parent: Parent) => {
    const out: (RootContent | ElementContent)[] = [];
    for (const child of parent.children) {
      if (child.type === 'element') {
        if (!skipped(child)) walk(child);
        out.push(child);
        continue;
      }
      if (child.type !== 'text') {
        out.push(child);
        continue;
      }
      const matches = Array.from(child.value.matchAll(TOKEN));
      if (matches.length === 0) {
        out.push(child);
        continue;
      }
      if (matches[0]!.index > 0) out.push({ type: 'text', value: child.value.slice(0, matches[0]!.index) });
      matches.forEach((m, i) => {
        const end = i + 1 < matches.length ? matches[i + 1]!.index : child.value.length;
        out.push({
          type: 'element',
          tagName: 'span',
          properties: { [TOKEN_ATTR]: m[0], [INDEX_ATTR]: String(next) },
          children: [{ type: 'text', value: child.value.slice(m.index, end) }],
        });
        next += 1;
      });
    }
    parent.children = out as typeof parent.children;
  };
  walk(tree);
  return next;
}
