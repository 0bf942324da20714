#!/usr/bin/env node
// Builds the readable-answer benchmark page, opens it in headless Chromium once and prints the
// per-chunk times (p50) of the answer as shown, the emphasis pass alone and the Markdown parser alone.
//
//   node bench/run-answer-bench.mjs [--json FILE]   (VRIX_CHROMIUM overrides /usr/bin/chromium)
import { writeFile } from 'node:fs/promises';
import { ms, runPageBench } from './page-bench.mjs';

const jsonAt = process.argv.indexOf('--json');
const jsonFile = jsonAt > 0 ? process.argv[jsonAt + 1] : null;
const r = await runPageBench('answer');
if (jsonFile) await writeFile(jsonFile, JSON.stringify(r));
console.log(`answer: ${r.characters} characters in ${r.chunks} chunks, ${r.rounds} rounds`);
console.log(`readable answer shown (blocks, emphasis, sanitiser, DOM): p50 ${ms(r.shown.p50)}  p99 ${ms(r.shown.p99)}`);
console.log(`emphasis pass alone:                                    p50 ${ms(r.pass.p50)}  p99 ${ms(r.pass.p99)}`);
console.log(`Markdown parser alone on the chunk's text:              p50 ${ms(r.parser.p50)}  p99 ${ms(r.parser.p99)}`);
