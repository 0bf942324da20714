// The entry page in headless Chromium: the two pre-paint scripts must have set the theme and the
// writing direction before the entry module runs, whatever the stored settings hold.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { openWindow } from '../support/harness';

interface RootState {
  className: string;
  theme: string | null;
  dir: string | null;
}

// The entry module replaced by a probe that records the root element as the module finds it.
async function rootBeforeModule(storage: Record<string, string>, scheme: 'dark' | 'light'): Promise<RootState> {
  const probe = async (page: Page) => {
    await page.route('**/assets/*.js', (route) =>
      route.fulfill({
        contentType: 'text/javascript',
        body: `const r = document.documentElement;
window.__before = { className: r.className, theme: r.getAttribute('data-theme'), dir: r.getAttribute('dir') };`,
      }),
    );
  };
  const w = await openWindow({ storage, colorScheme: scheme, beforeLoad: probe, waitForBridge: false });
  return w.page.evaluate(() => (window as unknown as { __before: RootState }).__before);
}

describe('entry page', () => {
  it('resolves theme "system" with a dark scheme to dark before the entry module runs', async () => {
    expect(await rootBeforeModule({ theme: 'system' }, 'dark')).toEqual({ className: 'dark', theme: 'dark', dir: 'ltr' });
  });

  const themes: [Record<string, string>, 'dark' | 'light', string, string][] = [
    [{ theme: 'system' }, 'light', '', 'light'],
    [{ theme: 'dark' }, 'light', 'dark', 'dark'],
    [{ theme: 'light' }, 'dark', '', 'light'],
    [{}, 'dark', '', 'light'],
  ];
  it.each(themes)('theme %j with a %s scheme gives class "%s" and data-theme %s', async (storage, scheme, cls, theme) => {
    const before = await rootBeforeModule(storage, scheme);
    expect(before.className).toBe(cls);
    expect(before.theme).toBe(theme);
  });

  const languages: [string, string][] = [
    ['ar', 'rtl'],
    ['fa', 'rtl'],
    ['fr', 'ltr'],
    ['en', 'ltr'],
  ];
  it.each(languages)('appLanguage %s gives dir %s before the entry module runs', async (language, dir) => {
    expect((await rootBeforeModule({ 'vrix-app-settings': JSON.stringify({ appLanguage: language }) }, 'light')).dir).toBe(dir);
  });

  it('leaves no dir attribute for malformed settings and the page still loads', async () => {
    expect((await rootBeforeModule({ 'vrix-app-settings': '{"appLanguage": "ar"' }, 'light')).dir).toBeNull();

    // Once the page runs, its language (English for unreadable settings) sets the direction.
    const w = await openWindow({ storage: { 'vrix-app-settings': 'not json', theme: 'dark' }, replies: { cleanup_old_notes: { value: 0 } } });
    await expect.poll(() => w.page.evaluate(() => document.documentElement.getAttribute('dir'))).toBe('ltr');
    expect(await w.page.evaluate(() => document.documentElement.classList.contains('dark'))).toBe(true);
    expect(await w.page.locator('#root').count()).toBe(1);
    expect(w.errors).toEqual([]);
  });

  it("carries invoke over the shell's message channel", async () => {
    const w = await openWindow({ replies: { get_version: { value: '1.3.4' }, cleanup_old_notes: { value: 0 } } });
    const outcome = await w.page.evaluate(async () => {
      const t = (window as unknown as { __vrix_bridge__: { transport: { invoke(c: string, a?: unknown): Promise<unknown> } } }).__vrix_bridge__.transport;
      const version = await t.invoke('get_version', { a: undefined, b: null });
      const error = await t.invoke('nope').then(
        () => 'resolved',
        (e: unknown) => e,
      );
      return { version, error };
    });
    expect(outcome).toEqual({ version: '1.3.4', error: 'Command nope not found' });
    expect(w.calls('get_version')).toEqual([{ window: 'main', command: 'get_version', args: { b: null } }]);
  });

  it('fills the window with a transparent, scroll-free root and declares the handwriting font', async () => {
    const w = await openWindow({ replies: { cleanup_old_notes: { value: 0 } } });
    const style = await w.page.evaluate(() => {
      const s = getComputedStyle(document.body);
      return { margin: s.margin, overflow: s.overflow, background: s.backgroundColor };
    });
    expect(style).toEqual({ margin: '0px', overflow: 'hidden', background: 'rgba(0, 0, 0, 0)' });
    const font = await w.page.evaluate(async () => {
      await document.fonts.load('16px "Gochi Hand"');
      return [...document.fonts].filter((f) => f.family.replace(/"/g, '') === 'Gochi Hand').map((f) => [f.weight, f.display, f.status]);
    });
    expect(font).toEqual([['400', 'swap', 'loaded']]);
    expect(w.errors).toEqual([]);
  });
});
