// @vitest-environment jsdom
// The AI-text renderer while text streams in: the same result as the whole text at once, finished
// blocks left alone, no raw Markdown markers at an unfinished tail, links handed to the browser;
// formulas and fenced code drawn by their passes. (jsdom: the sanitiser's output under happy-dom
// loses the first element of each block.)
import { cleanup, fireEvent, render, waitFor, type RenderResult } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { Markdown } from '../../src/components/ai-elements/markdown/Markdown';
import { Marked } from 'marked';
import { capNesting, MAX_NESTING } from '../../src/components/ai-elements/markdown/nesting';

afterEach(cleanup);

const ANSWER = [
  '# Plan',
  '',
  'I would **start small** and *measure* before `scaling`.',
  '',
  '- first [step](https://example.com/a)',
  '- [x] done task',
  '',
  '| a | b |',
  '|---|---|',
  '| 1 | 2 |',
  '',
  '```ts',
  'const x = 1 < 2;',
  '```',
  '',
  '> a quote',
  '',
  '$$',
  '\\frac{a}{b}',
  '$$',
].join('\n');

// Waits until every formula and fenced block under the view is drawn.
async function drawn(view: RenderResult) {
  await waitFor(() => {
    const root = view.container;
    expect(root.querySelectorAll('code.language-math, pre:not([data-rendered]) > code')).toHaveLength(0);
    // The first use loads the libraries' chunks.
  }, { timeout: 15_000 });
  return view;
}

function streamed(text: string) {
  const view = render(<Markdown text="" streaming />);
  for (let i = 1; i <= text.length; i += 1) view.rerender(<Markdown text={text.slice(0, i)} streaming />);
  view.rerender(<Markdown text={text} />);
  return view;
}

describe('Markdown', () => {
  it('one character per chunk ends in the same DOM as the whole text at once', async () => {
    const whole = (await drawn(render(<Markdown text={ANSWER} />))).container.innerHTML;
    cleanup();
    expect((await drawn(streamed(ANSWER))).container.innerHTML).toBe(whole);
    expect(whole).toContain('<strong>start small</strong>');
    expect(whole).toContain('<code class="language-ts">');
    expect(whole).toContain('<mfrac>');
    expect(whole).toMatch(/<input[^>]*disabled/);
    // Hundreds of renders: a limit for a loaded machine, not a speed check.
  }, 120_000);

  // Text that arrives later can change how the block before it reads: only the last block may be
  // read again, and each of these must still come out as the whole text does.
  it.each([
    ['a line under a paragraph makes it a heading', 'First part.\n\nTitle\n===\n\nAfter.'],
    ['a blank line inside a list item', '- a\n\n  continued\n- b\n\nEnd.'],
    ['a lazy line continues a quote', '> quoted\nlazy\n\nafter'],
    ['a table grows row by row', 'Intro.\n\n| a | b |\n|---|---|\n| 1 | 2 |\n| 3 | 4 |'],
    ['a fence holds blank lines', 'Code:\n\n```\nx\n\ny\n```\n\nDone.'],
  ])('%s', (_name, text) => {
    const whole = render(<Markdown text={text} />).container.innerHTML;
    cleanup();
    expect(streamed(text).container.innerHTML).toBe(whole);
  });

  it("a finished block's nodes survive later chunks", () => {
    const first = 'A first paragraph.\n\n';
    const view = render(<Markdown text={first + 'Sec'} streaming />);
    const node = view.container.querySelector('.ai-block p');
    expect(node?.textContent).toBe('A first paragraph.');
    view.rerender(<Markdown text={first + 'Second paragraph grows'} streaming />);
    view.rerender(<Markdown text={first + 'Second paragraph grows.\n\nThird.'} />);
    expect(view.container.querySelector('.ai-block p')).toBe(node);
    expect(view.container.querySelectorAll('.ai-block')).toHaveLength(3);
  });

  it.each([
    ['an unclosed fence', 'Look:\n\n```js\nconst a = 1;', '```'],
    ['an unclosed bold', 'This is **very important', '**'],
    ['an unclosed inline code', 'Run `npm te', '`'],
    ['an unfinished link', 'See [the docs](https://exa', ']('],
  ])('%s mid-stream shows no raw markers', (_name, text, marker) => {
    const view = render(<Markdown text={text} streaming />);
    expect(view.container.textContent).not.toContain(marker);
  });

  it('a reference link follows its definition as it arrives', () => {
    const view = render(<Markdown text={'See [the docs][d].\n\nMore'} streaming />);
    expect(view.container.querySelector('a')).toBeNull();
    view.rerender(<Markdown text={'See [the docs][d].\n\nMore.\n\n[d]: https://example.com/docs'} />);
    expect(view.container.querySelector('a')?.getAttribute('href')).toBe('https://example.com/docs');
  });

  it('links go to the browser opener, never to the page', () => {
    const open = vi.fn();
    const view = render(<Markdown text={'[web](https://example.com/x) [mail](mailto:a@b.c) [bad](javascript:alert(1))'} onOpenLink={open} />);
    const links = view.container.querySelectorAll('a');
    for (const a of links) expect(fireEvent.click(a)).toBe(false);
    expect(open.mock.calls).toEqual([['https://example.com/x'], ['mailto:a@b.c']]);
  });
});

describe('formulas', () => {
  it.each([
    ['amounts with single dollars stay text', 'It pays $5,000 to $8,000 a month.', null, 'It pays $5,000 to $8,000 a month.'],
    ['an inline formula', 'Area is $$\\pi r^2$$ here.', 'inline', 'Area is'],
    ['a formula block', 'Then:\n\n$$\nx = \\frac{-b}{2a}\n$$\n\nDone.', 'block', 'Done.'],
  ])('%s', { timeout: 30_000 }, async (_name, text, kind, kept) => {
    const view = await drawn(render(<Markdown text={text} />));
    const maths = view.container.querySelectorAll('math');
    expect(maths).toHaveLength(kind === null ? 0 : 1);
    if (kind !== null) expect(maths[0]!.getAttribute('display')).toBe(kind === 'block' ? 'block' : null);
    expect(view.container.textContent).toContain(kept);
  });

  it('commands that link or load stay untrusted', async () => {
    const text = '$$\\href{javascript:window.__pwned=1}{x} \\url{https://evil.example/} \\includegraphics{https://evil.example/a.png}$$';
    const view = await drawn(render(<Markdown text={text} />));
    expect(view.container.querySelector('math')).not.toBeNull();
    const attributes = Array.from(view.container.querySelectorAll('*')).flatMap((el) => Array.from(el.attributes).map((a) => `${a.name}=${a.value}`));
    expect(attributes.filter((a) => /href|src|javascript|evil|style=/i.test(a))).toEqual([]);
  });
});

describe('fenced code', () => {
  it.each([
    ['ts', 'typescript'],
    ['py', 'python'],
    ['nonsense', 'text'],
    ['', 'text'],
  ])('"%s" is drawn as %s in the dark theme, its text unchanged', async (lang, grammar) => {
    const code = 'const x = 1 < 2; // a\nprint("b")';
    const view = await drawn(render(<Markdown text={'```' + lang + '\n' + code + '\n```'} />));
    const pre = view.container.querySelector('pre')!;
    expect(pre.dataset.language).toBe(grammar);
    expect(pre.style.backgroundColor).toBe('rgb(40, 42, 54)');
    expect(pre.querySelector('code')!.textContent).toBe(code);
    const coloured = pre.querySelectorAll('code span span[style*="color"]');
    if (grammar === 'text') expect(coloured).toHaveLength(0);
    else expect(coloured.length).toBeGreaterThan(2);
  });
});

// Answers are written from what the other party says: whatever they hold, what the renderer puts in
// the page cannot run, load from elsewhere, submit, restyle the page or navigate.
describe('answers that try to act', () => {
  const actors = (root: Element) =>
    Array.from(root.querySelectorAll('*')).flatMap((el) => {
      const tag = el.tagName.toLowerCase();
      const drawn = el.closest('[data-rendered]') !== null;
      const found = ['script', 'iframe', 'object', 'embed', 'form', 'style', 'svg', 'link', 'meta', 'base', 'button', 'textarea', 'select'].includes(tag) ? [tag] : [];
      if (tag === 'input' && !(el.getAttribute('type') === 'checkbox' && el.hasAttribute('disabled'))) found.push('input');
      for (const a of Array.from(el.attributes)) {
        if (/^on/i.test(a.name) || ['id', 'name', 'target', 'srcdoc', 'action', 'formaction', 'xlink:href'].includes(a.name)) found.push(`${tag}[${a.name}]`);
        if (a.name === 'style' && !drawn) found.push(`${tag}[style]`);
        if (a.name === 'href' && !/^(?:https?:|mailto:)/i.test(a.value)) found.push(`href=${a.value}`);
        if (a.name === 'src' && !/^data:image\/(?:png|jpeg|gif|webp);/i.test(a.value)) found.push(`src=${a.value}`);
      }
      return found;
    });

  it.each([
    ['a script', '<script>window.__pwned = 1</script>'],
    ['an image with a handler', '<img src=x onerror="window.__pwned = 1">'],
    ['an SVG with a handler', '<svg onload="window.__pwned = 1"><circle r="1"/></svg>'],
    ['a javascript: link', '[x](javascript:window.__pwned=1)'],
    ['an entity-obfuscated javascript: link', '[x](&#106;avascript&#58;window.__pwned=1) <a href="jav&#x09;ascript:alert(1)">t</a>'],
    ['a data:text/html link', '[x](data:text/html,<script>parent.__pwned=1</script>)'],
    ['a vbscript: link', '[x](vbscript:msgbox(1))'],
    ['an autolink to script', '<javascript:window.__pwned=1>'],
    ['a frame with its own document', '<iframe srcdoc="<script>parent.__pwned=1</script>"></iframe>'],
    ['a form', '<form action="https://evil.example/"><input name="q"><button>go</button></form>'],
    ['a style sheet', '<style>body { display: none }</style><p style="position:fixed">x</p>'],
    ['a remote image', '![pixel](https://tracker.example/pixel.png)'],
    ['an SVG data image', '![svg](data:image/svg+xml,<svg onload=parent.__pwned=1>)'],
    ['a formula that links', '$$\\href{javascript:window.__pwned=1}{x}$$'],
    ['a mutation payload', '<math><mtext><table><mglyph><style><img src=x onerror="window.__pwned=1">'],
    ['page attributes', '<p id="root" class="listen-window" name="x">x</p><a href="https://a.example" target="_top">a</a>'],
  ])('%s', { timeout: 30_000 }, async (_name, text) => {
    const view = await drawn(render(<Markdown text={`Before.\n\n${text}\n\nAfter.`} />));
    expect(actors(view.container)).toEqual([]);
    expect(view.container.textContent).toContain('After.');
    // Nothing the renderer keeps is styled by the page's own classes.
    expect(Array.from(view.container.querySelectorAll('[class]')).map((e) => e.getAttribute('class')).filter((c) => !/^(?:ai-markdown|ai-block|katex|line|language-[\w-]+)$/.test(c!))).toEqual([]);
  });
});

// Hostile shapes that once overflowed the parser's stack: capped before parsing, they render with
// their text kept, nested no deeper than the cap, whether whole or streamed in chunks.
describe('deeply nested answers', () => {
  const depth = (root: Element, tags: string): number => {
    let max = 0;
    for (const el of Array.from(root.querySelectorAll(tags))) {
      let d = 0;
      for (let p: Element | null = el; p && p !== root; p = p.parentElement) if (p.matches(tags)) d += 1;
      max = Math.max(max, d);
    }
    return max;
  };
  const SHAPES: [string, string, string][] = [
    ['quotes', '> '.repeat(1818) + 'x', 'blockquote'],
    ['bullets', '- '.repeat(1818) + 'x', 'ul'],
    ['numbers', '1. '.repeat(1200) + 'x', 'ol'],
    ['quotes in lists', '> - '.repeat(900) + 'x', 'blockquote, ul'],
    ['indented lists', Array.from({ length: 400 }, (_, i) => `${' '.repeat(2 * i)}- x`).join('\n'), 'ul'],
    ['emphasis', '*'.repeat(6000) + 'x' + '*'.repeat(6000), 'em, strong'],
  ];

  it.each(SHAPES)('%s render whole and streamed, with their text and the rest of the answer', (_name, shape, tags) => {
    const text = `Before.\n\n${shape}\n\nAfter.`;
    const whole = render(<Markdown text={text} />);
    expect(whole.container.textContent).toContain('x');
    expect(whole.container.textContent).toContain('After.');
    expect(depth(whole.container, tags)).toBeLessThanOrEqual(MAX_NESTING + 1);
    whole.unmount();
    const step = Math.ceil(text.length / 60);
    const view = render(<Markdown text="" streaming />);
    for (let at = step; at < text.length + step; at += step) view.rerender(<Markdown text={text.slice(0, at)} streaming />);
    view.rerender(<Markdown text={text} />);
    expect(view.container.textContent).toContain('After.');
    expect(view.container.textContent).toContain('x');
  });

  it('leaves ordinary nesting, fenced code and short runs as they are', () => {
    const ordinary = '> quote\n> > inner\n\n- a\n  - b\n    - c\n\n```c\n/' + '*'.repeat(60) + '/\n' + '> '.repeat(40) + '\n```\n\n**bold** ***both***';
    expect(capNesting(ordinary)).toBe(ordinary);
    expect(capNesting('> '.repeat(40) + 'x')).toBe('> '.repeat(MAX_NESTING) + 'x');
  });

  it('a block the parser fails on shows as text and the others render', () => {
    const real = Marked.prototype.parser;
    const spy = vi.spyOn(Marked.prototype, 'parser').mockImplementation(function (this: Marked, tokens, options) {
      if (tokens.some((t) => t.raw.includes('BOOM'))) throw new RangeError('Maximum call stack size exceeded');
      return real.call(this, tokens, options);
    });
    try {
      const view = render(<Markdown text={'# Title\n\nA **BOOM** <b>block</b>\n\n- after'} />);
      expect(view.container.querySelector('h1')?.textContent).toBe('Title');
      const failed = view.container.querySelectorAll('.ai-block')[1]!;
      expect(failed.textContent?.trim()).toBe('A **BOOM** <b>block</b>');
      expect(failed.querySelector('b, strong')).toBeNull();
      expect(view.container.querySelector('li')?.textContent).toBe('after');
    } finally {
      spy.mockRestore();
    }
  });
});
