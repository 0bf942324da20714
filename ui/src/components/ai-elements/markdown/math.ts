// Mathematics in AI text: only between double dollar signs, so amounts like "$5,000 to $8,000" stay
// text. Markdown turns each formula into a code element of the language "math" (inside a pre when it
// stands alone as a block), which the sanitiser keeps as it keeps any code language; the math pass
// then typesets it.
import type { TokenizerAndRendererExtension, Tokens } from 'marked';
import { setSanitizedMathHtml } from '../../../lib/sanitize';

export const MATH_LANGUAGE = 'language-math';

const escape = (text: string) => text.replace(/[&<>"']/g, (c) => `&#${c.charCodeAt(0)};`);

interface MathToken extends Tokens.Generic {
  tex: string;
}

const BLOCK = /^ {0,3}\$\$([\s\S]+?)\$\$[ \t]*(?:\n+|$)/;
const INLINE = /^\$\$((?:\\[\s\S]|[^\\$])+?)\$\$/;

export const mathExtensions: TokenizerAndRendererExtension[] = [
  {
    name: 'blockMath',
    level: 'block',
    start: (src) => src.match(/^ {0,3}\$\$/m)?.index,
    tokenizer(src): MathToken | undefined {
      const m = BLOCK.exec(src);
      if (!m || m[1]!.trim() === '') return undefined;
      return { type: 'blockMath', raw: m[0], tex: m[1]!.trim() };
    },
    renderer: (token) => `<pre><code class="${MATH_LANGUAGE}">${escape((token as MathToken).tex)}</code></pre>\n`,
  },
  {
    name: 'inlineMath',
    level: 'inline',
    start: (src) => src.indexOf('$$') >= 0 ? src.indexOf('$$') : undefined,
    tokenizer(src): MathToken | undefined {
      const m = INLINE.exec(src);
      if (!m || m[1]!.trim() === '') return undefined;
      return { type: 'inlineMath', raw: m[0], tex: m[1]!.trim() };
    },
    renderer: (token) => `<code class="${MATH_LANGUAGE}">${escape((token as MathToken).tex)}</code>`,
  },
];

type Katex = typeof import('katex').default;
let katex: Katex | null = null;
let loading: Promise<Katex> | null = null;

// KaTeX comes as a chunk of its own the first time an answer holds a formula.
function loadKatex(): Promise<Katex> {
  loading ??= import('katex').then((m) => (katex = m.default));
  return loading;
}

function typeset(k: Katex, code: HTMLElement): void {
  if (!code.isConnected) return;
  const display = code.parentElement?.tagName === 'PRE';
  // MathML only: the browser draws it without KaTeX's style sheet, fonts or inline styles (which the
  // pages' content-security policy refuses). Commands that could link or load (\href, \url,
  // \includegraphics, \htmlData…) stay untrusted and show as unsupported.
  const html = k.renderToString(code.textContent ?? '', { displayMode: display, output: 'mathml', trust: false, throwOnError: false, strict: 'ignore', maxExpand: 200, maxSize: 50 });
  const box = document.createElement(display ? 'div' : 'span');
  box.dataset.rendered = 'math';
  setSanitizedMathHtml(box, html);
  (display ? code.parentElement! : code).replaceWith(box);
}

// Typesets every formula under root: at once when KaTeX is loaded, else once it is.
export function mathPass(root: HTMLElement): Promise<void> | void {
  const codes = Array.from(root.querySelectorAll<HTMLElement>(`code.${MATH_LANGUAGE}`));
  if (codes.length === 0) return;
  if (katex) {
    for (const c of codes) typeset(katex, c);
    return;
  }
  return loadKatex().then(
    (k) => codes.forEach((c) => typeset(k, c)),
    (e) => console.error('❌ math renderer failed to load', e),
  );
}
