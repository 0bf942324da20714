// The interface language across the windows of one desktop: the start language and its table file,
// the writing direction, switching from any window, and a table file that fails once.
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import type { Page, Request } from 'playwright-core';
import { describe, expect, inject, it } from 'vitest';
import { Desktop, type Window } from '../support/harness';

const LOCALES = join(import.meta.dirname, '..', '..', 'src', 'i18n', 'locales');
const table = (code: string) => JSON.parse(readFileSync(join(LOCALES, `${code}.json`), 'utf8'));

const BASE = { cleanup_old_notes: { value: 0 }, save_settings: { value: null } };
const settings = (appLanguage: unknown) => ({ 'vrix-app-settings': JSON.stringify({ appLanguage }) });
const dir = (w: Window) => w.page.evaluate(() => document.documentElement.getAttribute('dir'));
const storedLanguage = (w: Window) => w.page.evaluate(() => JSON.parse(localStorage.getItem('vrix-app-settings') ?? '{}').appLanguage);
const isTableFile = (url: string, code: string) => new RegExp(`/assets/locale-${code}\\.js(\\?.*)?$`).test(url);

// Records which language files a page asks for.
function tableRequests(page: Page, code: string): string[] {
  const seen: string[] = [];
  page.on('request', (r: Request) => {
    if (isTableFile(r.url(), code)) seen.push(r.url());
  });
  return seen;
}

// Another window's settings message, as its settings store posts it.
const announce = (w: Window, language: string) =>
  w.page.evaluate((language) => {
    const channel = new BroadcastChannel('vrix-settings-sync');
    channel.postMessage({ type: 'language-change', language });
    channel.close();
  }, language);

describe('interface language', () => {
  it('turns every window of the desktop when one of them switches', async () => {
    const desktop = await Desktop.open({ storage: settings('ar') });
    const a = await desktop.openWindow({ replies: BASE });
    const b = await desktop.openWindow({ route: 'notes', replies: BASE });
    await expect.poll(() => dir(a)).toBe('rtl');
    await expect.poll(() => dir(b)).toBe('rtl');

    await announce(b, 'en');
    await expect.poll(() => dir(a)).toBe('ltr');
    await expect.poll(() => dir(b)).toBe('ltr');
    expect(await storedLanguage(a)).toBe('en');

    // A storage write by another window with a new language is adopted too.
    await b.page.evaluate(() => localStorage.setItem('vrix-app-settings', JSON.stringify({ appLanguage: 'fa' })));
    await expect.poll(() => dir(a)).toBe('rtl');
    await announce(a, 'fr');
    await expect.poll(() => dir(b)).toBe('ltr');
    expect(a.errors.concat(b.errors)).toEqual([]);
  });

  it.each([
    ['fr', 0],
    ['en', 1],
    ['tlh', 1],
  ])('appLanguage %s asks for %i English file(s) before the first render', async (language, files) => {
    const desktop = await Desktop.open({ storage: settings(language) });
    let seen: string[] = [];
    let order: string[] = [];
    const w = await desktop.openWindow({
      replies: BASE,
      beforeLoad: async (page) => {
        seen = tableRequests(page, 'en');
        order = [];
        // The first render runs the window's start, whose first native call is the note clean-up.
        page.on('request', (r) => void (isTableFile(r.url(), 'en') && order.push('table requested')));
        page.on('requestfinished', (r) => void (isTableFile(r.url(), 'en') && order.push('table arrived')));
      },
    });
    await expect.poll(() => w.calls('cleanup_old_notes').length).toBe(1);
    order.push('rendered');
    expect(seen).toHaveLength(files);
    if (files) expect(order).toEqual(['table requested', 'table arrived', 'rendered']);
    expect(await dir(w)).toBe('ltr');
  });

  it('asks again for an English file that failed, and keeps it once it has it', async () => {
    const desktop = await Desktop.open({ storage: settings('fr') });
    let seen: string[] = [];
    let arrived = 0;
    let failures = 1;
    const w = await desktop.openWindow({
      replies: BASE,
      beforeLoad: async (page) => {
        seen = tableRequests(page, 'en');
        page.on('requestfinished', (r) => void (isTableFile(r.url(), 'en') && arrived++));
        await page.route(/\/assets\/locale-en\.js/, (route) => (failures-- > 0 ? route.abort('connectionreset') : route.fallback()));
      },
    });
    await expect.poll(() => w.calls('cleanup_old_notes').length).toBe(1);
    expect(seen).toEqual([]);

    await announce(w, 'en');
    await expect.poll(() => w.console.some((l) => l.includes('Failed to load the "en" texts'))).toBe(true);
    expect(seen).toHaveLength(1);

    await announce(w, 'fr');
    await expect.poll(() => storedLanguage(w)).toBe('fr');
    await announce(w, 'en');
    await expect.poll(() => arrived).toBe(1);
    expect(seen).toHaveLength(2);
    // Under a fresh address, so no engine can answer it with the failure it kept.
    expect(seen[1]).not.toBe(seen[0]);

    // Loaded now: switching away and back asks for nothing more.
    await announce(w, 'fr');
    await expect.poll(() => storedLanguage(w)).toBe('fr');
    await announce(w, 'en');
    await expect.poll(() => storedLanguage(w)).toBe('en');
    await w.page.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0))));
    expect(seen).toHaveLength(2);
    expect(w.errors).toEqual([]);
  });
});

// Every language but French, which the entry script holds.
const OTHERS = readdirSync(LOCALES)
  .filter((f) => f.endsWith('.json'))
  .map((f) => f.slice(0, -5))
  .filter((c) => c !== 'fr')
  .sort();
const RIGHT_TO_LEFT = new Set(['ar', 'fa']);
const bodyText = (w: Window) => w.page.locator('body').innerText();

describe('switching to each language', () => {
  it('covers the eleven tables besides French', () => {
    expect(OTHERS).toEqual(['ar', 'de', 'en', 'es', 'fa', 'hi', 'is', 'it', 'ja', 'pt', 'zh']);
  });

  it.each(OTHERS)('%s: one file per page, however many screens ask at once, and the other window follows', async (code) => {
    const desktop = await Desktop.open({ storage: settings('fr') });
    let notesFiles: string[] = [];
    let welcomeFiles: string[] = [];
    // The Notes window: many components, each asking for the table in the same commit.
    const notes = await desktop.openWindow({ route: 'notes', replies: BASE, beforeLoad: async (page) => void (notesFiles = tableRequests(page, code)) });
    // The main window: the welcome.
    const welcome = await desktop.openWindow({ replies: BASE, beforeLoad: async (page) => void (welcomeFiles = tableRequests(page, code)) });
    const texts = table(code);
    await expect.poll(() => bodyText(notes)).toContain(table('fr').notes.sidebar_all_notes);

    // Two announcements in a row: the second finds the first load under way.
    await announce(notes, code);
    await announce(notes, code);
    await expect.poll(() => bodyText(notes)).toContain(texts.notes.sidebar_all_notes);
    await expect.poll(() => bodyText(welcome)).toContain(texts.tutorial.wake_launch);
    expect(await bodyText(notes)).toContain(texts.notes.sidebar_favorites);
    expect(await dir(notes)).toBe(RIGHT_TO_LEFT.has(code) ? 'rtl' : 'ltr');
    expect(await dir(welcome)).toBe(RIGHT_TO_LEFT.has(code) ? 'rtl' : 'ltr');
    expect(await storedLanguage(welcome)).toBe(code);
    expect(notesFiles).toHaveLength(1);
    expect(welcomeFiles).toHaveLength(1);

    // Back to French: left to right again, and nothing more to load.
    await announce(welcome, 'fr');
    await expect.poll(() => bodyText(notes)).toContain(table('fr').notes.sidebar_all_notes);
    await expect.poll(() => dir(notes)).toBe('ltr');
    await expect.poll(() => dir(welcome)).toBe('ltr');
    await announce(welcome, code);
    await expect.poll(() => bodyText(notes)).toContain(texts.notes.sidebar_all_notes);
    expect(notesFiles).toHaveLength(1);
    expect(notes.errors.concat(welcome.errors)).toEqual([]);
  });

  it('answers a key its table lacks in French, and every other key in the language', async () => {
    const german = table('de');
    delete german.notes.sidebar_favorites;
    const desktop = await Desktop.open({ storage: settings('de') });
    const w = await desktop.openWindow({
      route: 'notes',
      replies: BASE,
      beforeLoad: async (page) =>
        void (await page.route(/\/assets\/locale-de\.js/, (route) => route.fulfill({ contentType: 'text/javascript', body: `export default ${JSON.stringify(german)};` }))),
    });
    await expect.poll(() => bodyText(w)).toContain(german.notes.sidebar_all_notes);
    const text = await bodyText(w);
    expect(text).toContain(table('fr').notes.sidebar_favorites);
    expect(text).not.toContain(table('de').notes.sidebar_favorites);
    expect(text).toContain(german.notes.sidebar_archived);
    expect(w.errors).toEqual([]);
  });
});

describe('built pages', () => {
  it('ship French in the entry script and every other table as a file of its own', async () => {
    const origin = inject('pagesOrigin');
    const page = await (await fetch(`${origin}/index.html`)).text();
    const entryPath = /<script type="module"[^>]*src="([^"]+)"/.exec(page)?.[1];
    expect(entryPath).toBeTruthy();
    const entry = await (await fetch(`${origin}${entryPath}`)).text();
    // A text with no apostrophe or accent, so the bundler writes it as it stands.
    expect(entry).toContain(table('fr').settings.mac_dock.title);
    const codes = readdirSync(LOCALES).filter((f) => f.endsWith('.json')).map((f) => f.slice(0, -5)).filter((c) => c !== 'fr');
    expect(codes).toContain('en');
    for (const code of codes) {
      // The entry script names each table file beside itself in assets/.
      const files = [...new Set(entry.match(new RegExp(`(?<=["'/])locale-${code}\\.js`, 'g')) ?? [])];
      expect(files, code).toHaveLength(1);
      const text = await (await fetch(`${origin}/assets/${files[0]}`)).text();
      expect(text).toContain(table(code).auth_flow.title);
      expect(entry).not.toContain(table(code).auth_flow.browser_hint);
    }
    const english = await (await fetch(`${origin}/assets/locale-en.js`)).text();
    expect(english).toContain('Finish signing in in your browser, then return to Vrix.');
  });
});
