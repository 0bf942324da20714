#!/usr/bin/env node
// Builds the notes benchmark page, opens it in headless Chromium once and prints its medians: a 200 KB
// note into the editor and the viewer, typing in it, and the Notes window over 10,000 notes.
//
//   node bench/run-answer-bench.mjs [--json FILE]   (VRIX_CHROMIUM overrides /usr/bin/chromium)
import { mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { build, preview } from 'vite';
import react from '@vitejs/plugin-react';

const jsonAt = process.argv.indexOf('--json');
const jsonFile = jsonAt > 0 ? process.argv[jsonAt + 1] : null;
const root = join(dirname(fileURLToPath(import.meta.url)), 'notes');
const outDir = await mkdtemp(join(tmpdir(), 'vrix-bench-'));
process.env.NODE_ENV = 'production';
await build({ root, configFile: false, plugins: [react()], mode: 'production', logLevel: 'error', build: { outDir, emptyOutDir: true, target: 'es2022' } });
const server = await preview({ root, configFile: false, logLevel: 'error', build: { outDir }, preview: { host: '127.0.0.1', port: 0, strictPort: false } });
const { port } = server.httpServer.address();
const args = ['--headless', '--disable-gpu', '--no-first-run'];
if (process.getuid?.() === 0) args.push('--no-sandbox');
const browser = await chromium.launch({ executablePath: process.env.VRIX_CHROMIUM ?? '/usr/bin/chromium', args, headless: true });
try {
  const page = await browser.newPage();
  await page.goto(`http://127.0.0.1:${port}/index.html`);
  await page.setViewportSize({ width: 1280, height: 900 });
  const r = await page.evaluate(() => window.__bench);
  if (jsonFile) await writeFile(jsonFile, JSON.stringify(r));
  const ms = (v) => `${v.toFixed(2)} ms`;
  console.log(`200 KB note (${r.noteBytes} chars): editor load ${ms(r.editorLoad)}, viewer load ${ms(r.viewerLoad)}, sanitiser alone ${ms(r.sanitiser)}`);
  console.log(`typing per key: 200 KB note ${ms(r.keyBig)}, 1 KB note ${ms(r.keySmall)}`);
  console.log(`Notes window over ${r.notes} notes: first render ${ms(r.windowFirst)} (plain rows ${ms(r.plainFirst)}), search keystroke ${ms(r.search)} (plain rows ${ms(r.searchPlain)})`);
} finally {
  await browser.close();
  await new Promise((done) => server.httpServer.close(done));
  await rm(outDir, { recursive: true, force: true });
}
