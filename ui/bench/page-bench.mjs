// Builds one benchmark page (a folder with index.html), serves it on loopback, opens it once in
// headless Chromium and answers what the page left in window.__bench.
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { build, preview } from 'vite';
import react from '@vitejs/plugin-react';

// `viewport`, when given, is the page's size before it loads.
export async function runPageBench(folder, { viewport } = {}) {
  const root = join(dirname(fileURLToPath(import.meta.url)), folder);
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
    if (viewport) await page.setViewportSize(viewport);
    await page.goto(`http://127.0.0.1:${port}/index.html`);
    return await page.evaluate(() => window.__bench);
  } finally {
    await browser.close();
    await new Promise((done) => server.httpServer.close(done));
    await rm(outDir, { recursive: true, force: true });
  }
}

export const ms = (v) => `${v.toFixed(3)} ms`;
