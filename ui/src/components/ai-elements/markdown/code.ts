// Fenced code in AI text, highlighted in one dark theme for light and dark mode. The highlighter and
// each grammar load as chunks of their own when first needed; a language it does not know shows as
// plain text in the same theme. Tokens become elements with their colour set through the style
// object: no markup is written and no inline style attribute needs the content-security policy's leave.
import { DIAGRAM_LANGUAGE } from './diagram';
import { MATH_LANGUAGE } from './math';
import { settingsStore } from '../../../stores/settings';
import { effectiveLanguage } from '../../../i18n/languages';
import { lookupText } from '../../../i18n/tables';

const text = (key: string, fallback: string) => lookupText(effectiveLanguage(settingsStore.getState().appLanguage), 'common', key, fallback);
import type { Highlighter } from './highlighter';

let highlighter: Highlighter | null = null;
let loading: Promise<Highlighter> | null = null;

function loadHighlighter(): Promise<Highlighter> {
  loading ??= import('./highlighter').then((m) => (highlighter = m.createHighlighter()));
  return loading;
}

const HEX_COLOUR = /^#[0-9a-f]{3,8}$/i;
const ITALIC = 1;
const BOLD = 2;
const UNDERLINE = 4;

function languageOf(code: HTMLElement): string {
  const cls = Array.from(code.classList).find((c) => c.startsWith('language-'));
  return cls ? cls.slice('language-'.length).toLowerCase() : '';
}

// The code's text to the clipboard, never anything it holds as markup.
function copyButton(code: HTMLElement): HTMLButtonElement {
  const label = text('copy_code', 'Copy code');
  const b = document.createElement('button');
  b.type = 'button';
  b.className = 'ai-code-copy';
  b.textContent = label;
  b.setAttribute('aria-label', label);
  b.addEventListener('click', (e) => {
    e.stopPropagation();
    navigator.clipboard
      ?.writeText(code.textContent ?? '')
      .then(() => (b.textContent = text('code_copied', 'Copied')))
      .catch((err) => console.error('❌ code copy failed', err));
  });
  return b;
}

function paint(h: Highlighter, code: HTMLElement, lang: string): void {
  const pre = code.parentElement;
  if (!code.isConnected || !pre || pre.dataset.rendered === 'code') return;
  // Markdown ends a fence's text with a line feed, which would draw one empty line more.
  const result = h.tokens((code.textContent ?? '').replace(/\n$/, ''), lang);
  const lines = result.tokens.map((line, i) => {
    const row = document.createElement('span');
    row.className = 'line';
    for (const token of line) {
      const span = document.createElement('span');
      span.textContent = token.content;
      if (token.color && HEX_COLOUR.test(token.color)) span.style.color = token.color;
      const style = token.fontStyle ?? 0;
      if (style & ITALIC) span.style.fontStyle = 'italic';
      if (style & BOLD) span.style.fontWeight = 'bold';
      if (style & UNDERLINE) span.style.textDecoration = 'underline';
      row.append(span);
    }
    return i < result.tokens.length - 1 ? [row, document.createTextNode('\n')] : [row];
  });
  code.replaceChildren(...lines.flat());
  pre.append(copyButton(code));
  pre.dataset.rendered = 'code';
  pre.dataset.language = result.lang;
  if (result.bg && HEX_COLOUR.test(result.bg)) pre.style.backgroundColor = result.bg;
  if (result.fg && HEX_COLOUR.test(result.fg)) pre.style.color = result.fg;
}

// Highlights every fenced block under root: at once when the highlighter and its grammars are
// loaded, else once they are.
export function codePass(root: HTMLElement): Promise<void> | void {
  const codes = Array.from(root.querySelectorAll<HTMLElement>('pre > code')).filter((c) => !c.classList.contains(MATH_LANGUAGE) && !(c.classList.contains(DIAGRAM_LANGUAGE) && c.parentElement?.dataset.rendered?.startsWith('diagram')));
  if (codes.length === 0) return;
  const blocks = codes.map((code) => ({ code, lang: languageOf(code) }));
  const h = highlighter;
  if (h && blocks.every((b) => h.ready(b.lang))) {
    for (const b of blocks) paint(h, b.code, b.lang);
    return;
  }
  return loadHighlighter()
    .then(async (loaded) => {
      await Promise.all(blocks.map((b) => loaded.load(b.lang)));
      for (const b of blocks) paint(loaded, b.code, b.lang);
    })
    .catch((e) => console.error('❌ code highlighter failed to load', e));
}
