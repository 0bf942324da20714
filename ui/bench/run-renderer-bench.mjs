#!/usr/bin/env node
// Builds the renderer benchmark page, opens it in headless Chromium once and prints the per-chunk
// times of the page's renderer beside re-rendering the whole text at every chunk.
//
//   node bench/run-renderer-bench.mjs        (VRIX_CHROMIUM overrides /usr/bin/chromium)
import { ms, runPageBench } from './page-bench.mjs';

const r = await runPageBench('renderer');
console.log(`answer: ${r.characters} characters in ${r.chunks} chunks`);
console.log(`renderer (blocks kept, tail re-parsed): p50 ${ms(r.renderer.p50)}  p99 ${ms(r.renderer.p99)}  total ${ms(r.renderer.total)}`);
console.log(`whole text each chunk (marked + DOMPurify): p50 ${ms(r.baseline.p50)}  p99 ${ms(r.baseline.p99)}  total ${ms(r.baseline.total)}`);
console.log(`ratio whole/renderer: p50 ${(r.baseline.p50 / r.renderer.p50).toFixed(2)}x  p99 ${(r.baseline.p99 / r.renderer.p99).toFixed(2)}x`);
