// The entry page in headless Chromium: the two pre-paint scripts must have set the theme and the
// writing direction before the entry module runs, whatever the stored settings hold.
import { readFile } from 'node:fs/promises';
import { createServer, type Server } from 'node:http';
import { mkdtemp, rm } from 'node:fs/promises';
import type { AddressInfo } from 'node:net';
import { tmpdir } from 'node:os';
import { extname, join, normalize } from 'node:path';
import { chromium, type Browser, type Page } from 'playwright-core';
import { build } from 'vite';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

const CHROMIUM = process.env.VRIX_CHROMIUM ?? '/usr/bin/chromium';
const TYPES: Record<string, string> = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.ttf': 'font/ttf' };

let outDir = '';
let server: Server;
let origin = '';
let browser: Browser;

beforeAll(async () => {
  outDir = await mkdtemp(join(tmpdir(), 'vrix-ui-'));
  await build({ root: join(import.meta.dirname, '..', '..'), logLevel: 'error', build: { outDir, emptyOutDir: true } });
  server = createServer(async (req, res) => {
    const path = normalize(decodeURIComponent((req.url ?? '/').split('?')[0]!)).replace(/^(\.\.[/\\])+/, '');
    const file = join(outDir, path === '/' ? 'index.html' : path);
    try {
      const body = await readFile(file);
      res.writeHead(200, { 'content-type': TYPES[extname(file)] ?? 'application/octet-stream' });
      res.end(body);
    } catch {
      res.writeHead(404);
      res.end();
    }
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  origin = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
  const args = ['--headless', '--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run'];
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  browser = await chromium.launch({ executablePath: CHROMIUM, args, headless: true });
});

afterAll(async () => {
  await browser?.close();
  await new Promise<void>((resolve) => (server ? server.close(() => resolve()) : resolve()));
  if (outDir) await rm(outDir, { recursive: true, force: true });
});

interface RootState {
  className: string;
  theme: string | null;
  dir: string | null;
}

// Opens the entry page with the given local storage and colour scheme. The entry module is
// replaced by a probe that records the root element as the module finds it; `real` keeps the
// real module and reports page errors instead.
async function openEntry(
  storage: Record<string, string>,
  scheme: 'dark' | 'light',
  real = false,
): Promise<{ page: Page; before: RootState | null; errors: string[] }> {
  const context = await browser.newContext({ colorScheme: scheme });
  const page = await context.newPage();
  const errors: string[] = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.addInitScript((entries) => {
    if (location.pathname === '/' || location.pathname === '/index.html')
      for (const [k, v] of Object.entries(entries)) window.localStorage.setItem(k, v);
  }, storage);
  if (!real) {
    await page.route('**/assets/*.js', (route) =>
      route.fulfill({
        contentType: 'text/javascript',
        body: `const r = document.documentElement;
window.__before = { className: r.className, theme: r.getAttribute('data-theme'), dir: r.getAttribute('dir') };`,
      }),
    );
  }
  await page.goto(`${origin}/index.html`, { waitUntil: 'load' });
  const before = real ? null : await page.evaluate(() => (window as unknown as { __before: RootState }).__before);
  return { page, before, errors };
}

describe('entry page', () => {
  it('resolves theme "system" with a dark scheme to dark before the entry module runs', async () => {
    const { page, before } = await openEntry({ theme: 'system' }, 'dark');
    expect(before).toEqual({ className: 'dark', theme: 'dark', dir: 'ltr' });
    await page.context().close();
  });

  const themes: [Record<string, string>, 'dark' | 'light', string, string][] = [
    [{ theme: 'system' }, 'light', '', 'light'],
    [{ theme: 'dark' }, 'light', 'dark', 'dark'],
    [{ theme: 'light' }, 'dark', '', 'light'],
    [{}, 'dark', '', 'light'],
  ];
  it.each(themes)('theme %j with a %s scheme gives class "%s" and data-theme %s', async (storage, scheme, cls, theme) => {
    const { page, before } = await openEntry(storage, scheme);
    expect(before?.className).toBe(cls);
    expect(before?.theme).toBe(theme);
    await page.context().close();
  });

  const languages: [string, string][] = [
    ['ar', 'rtl'],
    ['fa', 'rtl'],
    ['fr', 'ltr'],
    ['en', 'ltr'],
  ];
  it.each(languages)('appLanguage %s gives dir %s before the entry module runs', async (language, dir) => {
    const { page, before } = await openEntry({ 'vrix-app-settings': JSON.stringify({ appLanguage: language }) }, 'light');
    expect(before?.dir).toBe(dir);
    await page.context().close();
  });

  it('leaves no dir attribute for malformed settings and the page still loads', async () => {
    const probe = await openEntry({ 'vrix-app-settings': '{"appLanguage": "ar"' }, 'light');
    expect(probe.before?.dir).toBeNull();
    await probe.page.context().close();

    const { page, errors } = await openEntry({ 'vrix-app-settings': 'not json', theme: 'dark' }, 'light', true);
    expect(await page.evaluate(() => document.documentElement.getAttribute('dir'))).toBeNull();
    expect(await page.evaluate(() => document.documentElement.className)).toBe('dark');
    expect(await page.locator('#root').count()).toBe(1);
    // The real entry module ran: it installed the bridge's delivery hook.
    expect(await page.evaluate(() => typeof (window as unknown as { __vrix_bridge__?: unknown }).__vrix_bridge__)).toBe('object');
    expect(errors).toEqual([]);
    await page.context().close();
  });

  it('carries invoke over the shell\'s message channel (a fake channel standing in for the shell)', async () => {
    const context = await browser.newContext();
    const page = await context.newPage();
    await page.addInitScript(() => {
      const answer = (cmd: string) =>
        cmd === 'get_version' ? { ok: true, value: '1.3.4' } : { ok: false, error: `Command ${cmd} not found` };
      (window as unknown as { webkit: unknown }).webkit = {
        messageHandlers: { vrix: { postMessage: async (m: string) => JSON.stringify(answer(JSON.parse(m).cmd)) } },
      };
    });
    await page.goto(`${origin}/index.html`, { waitUntil: 'load' });
    const outcome = await page.evaluate(async () => {
      const t = (window as unknown as { __vrix_bridge__: { transport: { invoke(c: string): Promise<unknown> } } }).__vrix_bridge__.transport;
      const version = await t.invoke('get_version');
      const error = await t.invoke('nope').then(
        () => 'resolved',
        (e: unknown) => e,
      );
      return { version, error };
    });
    expect(outcome).toEqual({ version: '1.3.4', error: 'Command nope not found' });
    await context.close();
  });

  it('fills the window with a transparent, scroll-free root and declares the handwriting font', async () => {
    const { page, errors } = await openEntry({}, 'light', true);
    const style = await page.evaluate(() => {
      const s = getComputedStyle(document.body);
      return { margin: s.margin, overflow: s.overflow, background: s.backgroundColor };
    });
    expect(style).toEqual({ margin: '0px', overflow: 'hidden', background: 'rgba(0, 0, 0, 0)' });
    const font = await page.evaluate(async () => {
      await document.fonts.load('16px "Gochi Hand"');
      return [...document.fonts].filter((f) => f.family.replace(/"/g, '') === 'Gochi Hand').map((f) => [f.weight, f.display, f.status]);
    });
    expect(font).toEqual([['400', 'swap', 'loaded']]);
    expect(errors).toEqual([]);
    await page.context().close();
  });
});
