// One streamed answer of 6,000 characters in 600 chunks, timed per chunk two ways: the page's
// renderer (blocks kept, only the tail parsed again) and parsing and sanitising the whole text again
// at every chunk. The results are left on the window for the runner.
import DOMPurify from 'dompurify';
import { marked } from 'marked';
import { flushSync } from 'react-dom';
import { createRoot } from 'react-dom/client';
import { summary } from '../stats';
import { Markdown } from '../../src/components/ai-elements/markdown/Markdown';
import { runPasses } from '../../src/components/ai-elements/markdown/passes';

const LENGTH = 6_000;
const CHUNKS = 600;

// A realistic answer: headings, paragraphs with emphasis and links, lists, a table, code and a formula.
function answer(): string {
  const parts: string[] = [];
  for (let i = 1; parts.join('\n\n').length < LENGTH; i += 1) {
    parts.push(`## Point ${i}`);
    parts.push(`I would **start with the measurement** of step ${i}, then compare it with [the baseline](https://example.com/${i}) and *only then* change the \`config_${i}\` value. It keeps the review short.`);
    parts.push(`- first, agree on the goal for ${i}\n- then ship a small slice\n- finally, look at $$x_${i}^2$$ over time`);
    if (i % 3 === 0) parts.push('| metric | before | after |\n|---|---|---|\n| p50 | 120 ms | 80 ms |\n| p99 | 900 ms | 310 ms |');
    if (i % 4 === 0) parts.push('```ts\nexport function total(items: number[]): number {\n  return items.reduce((a, b) => a + b, 0);\n}\n```');
  }
  return parts.join('\n\n').slice(0, LENGTH);
}


async function run() {
  const text = answer();
  const step = text.length / CHUNKS;
  const prefixes = Array.from({ length: CHUNKS }, (_, i) => text.slice(0, Math.round((i + 1) * step)));

  // Warm up: the libraries' chunks load and the engines compile once, outside the measurement.
  const warm = document.createElement('div');
  document.body.append(warm);
  const warmRoot = createRoot(warm);
  flushSync(() => warmRoot.render(<Markdown text={text} />));
  await runPasses(warm);
  warmRoot.unmount();

  const streamedRoot = createRoot(document.getElementById('streamed')!);
  const renderer: number[] = [];
  for (const prefix of prefixes) {
    const t0 = performance.now();
    flushSync(() => streamedRoot.render(<Markdown text={prefix} streaming />));
    renderer.push(performance.now() - t0);
  }

  const whole = document.getElementById('whole')!;
  const purify = DOMPurify(window);
  const baseline: number[] = [];
  for (const prefix of prefixes) {
    const t0 = performance.now();
    // The markup-writing baseline the renderer replaces.
    whole.innerHTML = purify.sanitize(marked.parse(prefix, { gfm: true, async: false }));
    baseline.push(performance.now() - t0);
  }

  return { characters: text.length, chunks: CHUNKS, renderer: summary(renderer), baseline: summary(baseline) };
}

(window as unknown as { __bench: Promise<unknown> }).__bench = run();
