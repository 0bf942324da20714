#!/usr/bin/env node
// Builds the readable-answer benchmark page, opens it in headless Chromium once and prints the
// per-chunk times (p50) of the answer as shown, the emphasis pass alone and the Markdown parser alone.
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
const root = join(dirname(fileURLToPath(import.meta.url)), 'answer');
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
  const r = await page.evaluate(() => window.__bench);
  if (jsonFile) await writeFile(jsonFile, JSON.stringify(r));
  const ms = (v) => `${v.toFixed(3)} ms`;
  console.log(`answer: ${r.characters} characters in ${r.chunks} chunks, ${r.rounds} rounds`);
  console.log(`readable answer shown (blocks, emphasis, sanitiser, DOM): p50 ${ms(r.shown.p50)}  p99 ${ms(r.shown.p99)}`);
  console.log(`emphasis pass alone:                                    p50 ${ms(r.pass.p50)}  p99 ${ms(r.pass.p99)}`);
  console.log(`Markdown parser alone on the chunk's text:              p50 ${ms(r.parser.p50)}  p99 ${ms(r.parser.p99)}`);
} finally {
  await browser.close();
  await new Promise((done) => server.httpServer.close(done));
  await rm(outDir, { recursive: true, force: true });
}
