#!/usr/bin/env node
// Builds the notes benchmark page, opens it in headless Chromium once and prints its medians: a 200 KB
// note into the editor and the viewer, typing in it, and the Notes window over 10,000 notes.
//
//   node bench/run-notes-bench.mjs [--json FILE]   (VRIX_CHROMIUM overrides /usr/bin/chromium)
import { writeFile } from 'node:fs/promises';
import { runPageBench } from './page-bench.mjs';

const jsonAt = process.argv.indexOf('--json');
const jsonFile = jsonAt > 0 ? process.argv[jsonAt + 1] : null;
const r = await runPageBench('notes', { viewport: { width: 1280, height: 900 } });
if (jsonFile) await writeFile(jsonFile, JSON.stringify(r));
const ms = (v) => `${v.toFixed(2)} ms`;
console.log(`200 KB note (${r.noteBytes} chars): editor load ${ms(r.editorLoad)}, viewer load ${ms(r.viewerLoad)}, sanitiser alone ${ms(r.sanitiser)}`);
console.log(`typing per key: 200 KB note ${ms(r.keyBig)}, 1 KB note ${ms(r.keySmall)}`);
console.log(`Notes window over ${r.notes} notes: first render ${ms(r.windowFirst)} (plain rows ${ms(r.plainFirst)}), search keystroke ${ms(r.search)} (plain rows ${ms(r.searchPlain)})`);
