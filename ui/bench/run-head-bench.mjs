#!/usr/bin/env node
// Builds the head avatar benchmark page, opens it in headless Chromium once and prints the frame
// time of the glyph head at the Practice window's size.
//
//   node bench/run-head-bench.mjs        (VRIX_CHROMIUM overrides /usr/bin/chromium)
import { ms, runPageBench } from './page-bench.mjs';

const r = await runPageBench('head');
console.log(`head avatar, 1040 x 760, speaking, on ${r.renderer}: ${r.frames} frames`);
console.log(`frame (scene + glyph pass, finished): p50 ${ms(r.p50)}  p99 ${ms(r.p99)}  mean ${ms(r.total / r.frames)}`);
