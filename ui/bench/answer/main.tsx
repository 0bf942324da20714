// A Listen answer of 4,000 characters streamed in 40 chunks, timed per chunk (each stream's time over its chunks) three ways: the
// readable answer as the window shows it (blocks, emphasis pass, sanitiser, DOM), the emphasis pass
// alone over the chunk's blocks, and the Markdown parser alone on the chunk's text. The results are
// left on the window for the runner.
import { marked } from 'marked';
import { flushSync } from 'react-dom';
import { createRoot } from 'react-dom/client';
import { summary } from '../stats';
import { renderBlocks } from '../../src/components/ai-elements/markdown/blocks';
import { createAnswerPass } from '../../src/components/listen/answerMarkup';
import { ReadableAnswer } from '../../src/components/listen/ReadableAnswer';

const LENGTH = 4_000;
const CHUNKS = 40;
const CUES = ['rebuild of the billing service', 'the whole team owned it'];

// An interview answer: short paragraphs with figures and bold, a list, one long paragraph.
function answer(): string {
  const parts: string[] = [];
  for (let i = 1; parts.join('\n\n').length < LENGTH; i += 1) {
    parts.push(`In my role at company ${i}, I led the rebuild of the billing service, moving ${i * 12} jobs from nightly batches to events over ${i + 2} months.`);
    parts.push(`- cut invoice errors by ${i * 7}%\n- **the whole team owned it** from day one\n- shipped in small slices, reviewed by Dr. Martin and Prof. Klein`);
    parts.push(`The hardest part was the migration itself. We ran both paths side by side for ${i} weeks, compared 1,200 invoices a day, and only then switched. It was slow at first. Everybody learned to trust the numbers, etc. and the release went out without an incident.`);
  }
  return parts.join('\n\n').slice(0, LENGTH);
}

async function run() {
  const text = answer();
  const step = text.length / CHUNKS;
  const prefixes = Array.from({ length: CHUNKS }, (_, i) => text.slice(0, Math.round((i + 1) * step)));
  const ROUNDS = 30;

  // Warm up outside the measurement.
  const warm = createRoot(document.getElementById('whole')!);
  flushSync(() => warm.render(<ReadableAnswer answer={text} cues={CUES} />));
  warm.unmount();

  const shown: number[] = [];
  const pass: number[] = [];
  const parser: number[] = [];
  for (let round = 0; round < ROUNDS; round += 1) {
    const host = document.createElement('div');
    document.getElementById('streamed')!.replaceChildren(host);
    const root = createRoot(host);
    let t0 = performance.now();
    for (const prefix of prefixes) flushSync(() => root.render(<ReadableAnswer answer={prefix} cues={CUES} streaming />));
    shown.push((performance.now() - t0) / CHUNKS);
    root.unmount();

    const emphasis = createAnswerPass({ cues: CUES, tokenizeWords: false });
    const chunkBlocks = prefixes.map((prefix) => renderBlocks(prefix, true));
    t0 = performance.now();
    for (const blocks of chunkBlocks) emphasis(blocks);
    pass.push((performance.now() - t0) / CHUNKS);

    t0 = performance.now();
    for (const prefix of prefixes) marked.parse(prefix, { gfm: true, async: false });
    parser.push((performance.now() - t0) / CHUNKS);
  }
  return { characters: text.length, chunks: CHUNKS, rounds: ROUNDS, shown: summary(shown), pass: summary(pass), parser: summary(parser) };
}

(window as unknown as { __bench: Promise<unknown> }).__bench = run();
