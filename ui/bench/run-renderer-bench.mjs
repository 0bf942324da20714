#!/usr/bin/env node
// Builds the renderer benchmark page, opens it in headless Chromium once and prints the per-chunk
// times of the page's renderer beside re-rendering the whole text at every chunk.
//
//   node bench/run-renderer-bench.mjs        (VRIX_CHROMIUM overrides /usr/bin/chromium)
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { build, preview } from 'vite';
import react from '@vitejs/plugin-react';

const root = join(dirname(fileURLToPath(import.meta.url)), 'renderer');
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
  const ms = (v) => `${v.toFixed(3)} ms`;
  console.log(`answer: ${r.characters} characters in ${r.chunks} chunks`);
  console.log(`renderer (blocks kept, tail re-parsed): p50 ${ms(r.renderer.p50)}  p99 ${ms(r.renderer.p99)}  total ${ms(r.renderer.total)}`);
  console.log(`whole text each chunk (marked + DOMPurify): p50 ${ms(r.baseline.p50)}  p99 ${ms(r.baseline.p99)}  total ${ms(r.baseline.total)}`);
  console.log(`ratio whole/renderer: p50 ${(r.baseline.p50 / r.renderer.p50).toFixed(2)}x  p99 ${(r.baseline.p99 / r.renderer.p99).toFixed(2)}x`);
} finally {
  await browser.close();
  await new Promise((done) => server.httpServer.close(done));
  await rm(outDir, { recursive: true, force: true });
}
