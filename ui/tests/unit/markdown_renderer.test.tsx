// The AI-text renderer while text streams in: the same result as the whole text at once, finished
// blocks left alone, no raw Markdown markers at an unfinished tail, links handed to the browser.
import { cleanup, fireEvent, render } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { Markdown } from '../../src/components/ai-elements/markdown/Markdown';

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
].join('\n');

function streamed(text: string) {
  const view = render(<Markdown text="" streaming />);
  for (let i = 1; i <= text.length; i += 1) view.rerender(<Markdown text={text.slice(0, i)} streaming />);
  view.rerender(<Markdown text={text} />);
  return view;
}

describe('Markdown', () => {
  it('one character per chunk ends in the same DOM as the whole text at once', () => {
    const whole = render(<Markdown text={ANSWER} />).container.innerHTML;
    cleanup();
    expect(streamed(ANSWER).container.innerHTML).toBe(whole);
    expect(whole).toContain('<strong>start small</strong>');
    expect(whole).toContain('<code class="language-ts">');
    expect(whole).toMatch(/<input[^>]*disabled/);
  });

  it("a finished block's nodes survive later chunks", () => {
    const first = 'A first paragraph.\n\n';
    const view = render(<Markdown text={first + 'Sec'} streaming />);
    const node = view.container.querySelector('.ai-block p');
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
