// @vitest-environment node
// The style files take their colours, radii, gaps and fonts from the one token file: a literal that
// a token already names, a radius, gap or font written out, or a token name that is not defined (a
// misspelling renders as the property's initial value, silently) fails here.
import { readdirSync, readFileSync } from 'node:fs';
import { join, relative } from 'node:path';
import { describe, expect, it } from 'vitest';

const SRC = join(import.meta.dirname, '..', '..', 'src');
const TOKENS = join(SRC, 'styles', 'tokens.css');

function cssFiles(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((e) =>
    e.isDirectory() ? cssFiles(join(dir, e.name)) : e.name.endsWith('.css') ? [join(dir, e.name)] : [],
  );
}

const withoutComments = (css: string) => css.replace(/\/\*[\s\S]*?\*\//g, '');

/** The custom properties a style text defines, with their values. */
export function definedTokens(css: string): Map<string, string> {
  const out = new Map<string, string>();
  for (const m of withoutComments(css).matchAll(/(--[\w-]+)\s*:\s*([^;}]+)/g)) out.set(m[1]!, m[2]!.trim());
  return out;
}

/** What in one style file bypasses the tokens, as short descriptions. */
export function tokenFaults(css: string, tokens: Map<string, string>): string[] {
  const text = withoutComments(css);
  const faults: string[] = [];
  const named = [...tokens].filter(([name, value]) => name.startsWith('--color-') && /^#[0-9a-f]+$/i.test(value));
  for (const [name, value] of named) {
    if (new RegExp(`${value}(?![0-9a-z_-])`, 'i').test(text)) faults.push(`${value} instead of var(${name})`);
  }
  for (const m of text.matchAll(/rgba?\(\s*(127\s*,\s*127\s*,\s*127|0\s*,\s*0\s*,\s*0|255\s*,\s*255\s*,\s*255)\s*,/g)) faults.push(`literal channels ${m[0]}`);
  const literalOnly = (value: string) => value.split(/\s+/).some((p) => p !== '0' && p !== 'inherit' && !p.startsWith('var('));
  // A @font-face names the family it registers: that name is a literal (a var() there registers nothing).
  const choices = text.replace(/@font-face\s*\{[^}]*\}/g, '');
  for (const m of choices.matchAll(/(border(?:-\w+-\w+)?-radius|(?<![\w-])(?:row-|column-)?gap|font-family)\s*:\s*([^;}]+)/g)) {
    if (literalOnly(m[2]!.replace(/\s*!important$/, '').trim())) faults.push(`${m[1]}: ${m[2]!.trim()}`);
  }
  for (const m of text.matchAll(/var\((--(?:color|radius|space|font|theme|neutral|black|white)[\w-]*)/g)) {
    if (!tokens.has(m[1]!)) faults.push(`undefined ${m[1]}`);
  }
  return faults;
}

describe('the style tokens', () => {
  const tokens = definedTokens(readFileSync(TOKENS, 'utf8'));

  it('finds each kind of fault in a fixture', () => {
    const fixture = `.a { color: #dc2626; border-radius: 8px; gap: 6px; font-family: serif; background: rgba(0, 0, 0, 0.2); }
      .b { color: var(--color-red-6OO); } /* #dc2626 in a comment is fine */
      .c { color: var(--color-red-600); border-radius: var(--radius-md) 0; gap: 0; font-family: inherit; }
      @font-face { font-family: 'Hand'; src: url(h.ttf); }`;
    expect(tokenFaults(fixture, tokens)).toEqual([
      '#dc2626 instead of var(--color-red-600)',
      'literal channels rgba(0, 0, 0,',
      'border-radius: 8px',
      'gap: 6px',
      'font-family: serif',
      'undefined --color-red-6OO',
    ]);
  });

  it('defines the built-in themes and the fixed scales', () => {
    for (const name of ['--theme-text', '--theme-card', '--color-white', '--radius-md', '--space-4', '--font-ui']) expect(tokens.has(name), name).toBe(true);
  });

  it.each(cssFiles(SRC).filter((f) => f !== TOKENS).map((f) => [relative(SRC, f), f]))('%s uses the tokens', (_name, file) => {
    expect(tokenFaults(readFileSync(file, 'utf8'), tokens)).toEqual([]);
  });
});
