// Every window's start: settings and theme from storage, the note clean-up, and the two ways windows
// keep each other in step (the theme event through the shell, the settings broadcast channel).
import { describe, expect, it } from 'vitest';
import { Desktop, openWindow, type Window } from '../support/harness';

const BASE = { cleanup_old_notes: { value: 0 }, save_settings: { value: null } };

const opacity = (w: Window) => w.page.evaluate(() => document.documentElement.getAttribute('data-background-opacity'));
const storedSettings = (w: Window) => w.page.evaluate(() => JSON.parse(localStorage.getItem('vrix-app-settings') ?? 'null'));
const themeSyncs = (w: Window) => w.calls('plugin:event|emit').filter((c) => c.args.event === 'theme-sync').map((c) => c.args.payload as Record<string, unknown>);

// Counts the settings messages each page posts.
async function countPosts(w: Window): Promise<void> {
  await w.page.evaluate(() => {
    const post = BroadcastChannel.prototype.postMessage;
    (window as unknown as { __posts: unknown[] }).__posts = [];
    BroadcastChannel.prototype.postMessage = function (this: BroadcastChannel, m: unknown) {
      (window as unknown as { __posts: unknown[] }).__posts.push(m);
      return post.call(this, m);
    };
  });
}
const posts = (w: Window) => w.page.evaluate(() => (window as unknown as { __posts: unknown[] }).__posts);

describe('start of a window', () => {
  it('cleans up old notes at start and again every hour, and broadcasts its theme once with sequence 1', async () => {
    // A window other than the main one, whose onboarding would keep the clock busy for the hour.
    const w = await openWindow({ route: 'help', clock: true, storage: { 'vrix-app-settings': JSON.stringify({ autoDeleteDays: 7 }) }, replies: BASE });
    await expect.poll(() => w.calls('cleanup_old_notes').length).toBe(1);
    expect(w.calls('cleanup_old_notes')[0]!.args).toEqual({ autoDeleteDays: 7 });
    await w.page.clock.runFor(3_599_000);
    expect(w.calls('cleanup_old_notes')).toHaveLength(1);
    await w.page.clock.runFor(1_000);
    await expect.poll(() => w.calls('cleanup_old_notes').length).toBe(2);
    expect(w.calls('cleanup_old_notes')[1]!.args).toEqual({ autoDeleteDays: 7 });
    const [start, ...more] = themeSyncs(w);
    expect(more).toEqual([]);
    expect(start).toMatchObject({ currentMode: 'light', backgroundOpacity: 100, sequence: 1 });
    expect(typeof start!.sourceId).toBe('string');
  });

  it('logs a failed clean-up and carries on', async () => {
    const w = await openWindow({ replies: { ...BASE, cleanup_old_notes: { error: 'poisoned lock: another task failed inside' } } });
    await expect.poll(() => w.console.some((l) => l.includes('[useAppInit] Failed to cleanup old notes:'))).toBe(true);
    expect(w.errors).toEqual([]);
  });

  it('starts from the defaults with corrupt stored settings and theme, logs both, and loads', async () => {
    const w = await openWindow({ storage: { 'vrix-app-settings': '{"autoDeleteDays":', 'vrix-theme-storage': 'not json' }, replies: BASE });
    await expect.poll(() => w.calls('cleanup_old_notes').length).toBe(1);
    expect(w.calls('cleanup_old_notes')[0]!.args).toEqual({ autoDeleteDays: 0 });
    expect(w.console.some((l) => l.includes('Error loading settings:'))).toBe(true);
    expect(w.console.some((l) => l.includes('Error loading theme:'))).toBe(true);
    await expect.poll(() => opacity(w)).toBe('100');
    await expect.poll(() => w.page.evaluate(() => document.documentElement.classList.contains('theme-light'))).toBe(true);
    expect(w.errors).toEqual([]);
  });

  it('takes a stored built-in theme as today\'s definition and applies it', async () => {
    const stored = { state: { currentMode: 'dark', currentTheme: { id: 'dark', name: 'Old', colors: { backgroundSolid: '#123456' } }, backgroundOpacity: 40 }, version: 0 };
    const w = await openWindow({ storage: { 'vrix-theme-storage': JSON.stringify(stored) }, replies: BASE });
    await expect.poll(() => w.page.evaluate(() => document.documentElement.style.getPropertyValue('--theme-card'))).toBe('rgba(4, 4, 4, 0.49)');
    expect(await w.page.evaluate(() => document.documentElement.className)).toContain('theme-dark');
    expect(await opacity(w)).toBe('40');
  });
});

describe('two windows', () => {
  it('a theme change in one applies in the other; its own message and an older one are ignored', async () => {
    const desktop = await Desktop.open();
    const main = await desktop.openWindow({ replies: BASE });
    const listen = await desktop.openWindow({ route: 'listen', replies: BASE });
    await expect.poll(() => opacity(listen)).toBe('100');
    await desktop.fire('toggle-background-opacity', null, 'main');
    await expect.poll(() => opacity(main)).toBe('20');
    await expect.poll(() => opacity(listen)).toBe('20');
    // The listen window applied what it heard without broadcasting it again.
    expect(themeSyncs(listen).map((s) => s.sequence)).toEqual([1]);
    const mainSource = themeSyncs(main)[0]!.sourceId;
    const listenSource = themeSyncs(listen)[0]!.sourceId;
    const theme = themeSyncs(main).at(-1)!;
    // Every theme the listen window stores from now on.
    await listen.page.evaluate(() => {
      const w = window as unknown as { __stored: number[] };
      w.__stored = [];
      const set = Storage.prototype.setItem;
      Storage.prototype.setItem = function (this: Storage, k: string, v: string) {
        if (k === 'vrix-theme-storage') w.__stored.push(JSON.parse(v).state.backgroundOpacity);
        return set.call(this, k, v);
      };
    });
    await listen.fire('theme-sync', { ...theme, backgroundOpacity: 77, sequence: 1, sourceId: mainSource });
    await listen.fire('theme-sync', { ...theme, backgroundOpacity: 66, sequence: 99, sourceId: listenSource });
    await listen.fire('theme-sync', { ...theme, currentTheme: { name: 'no id' }, backgroundOpacity: 55, sequence: 100, sourceId: 'third' });
    // Events arrive in order: once this one is applied, the three before it were heard and dropped.
    await listen.fire('theme-sync', { ...theme, backgroundOpacity: 45, sequence: 1, sourceId: 'third' });
    await expect.poll(() => opacity(listen)).toBe('45');
    expect(await listen.page.evaluate(() => (window as unknown as { __stored: number[] }).__stored)).toEqual([45]);
  });

  it('a language change reaches the other window, which saves and posts once; a window on that language posts nothing', async () => {
    const desktop = await Desktop.open();
    const main = await desktop.openWindow({ replies: BASE });
    const notes = await desktop.openWindow({ route: 'notes', replies: BASE });
    await expect.poll(() => notes.calls('cleanup_old_notes').length).toBe(1);
    await countPosts(main);
    await countPosts(notes);
    // A third window changes the language.
    await main.page.evaluate(() => {
      const c = new BroadcastChannel('vrix-settings-sync');
      c.postMessage({ type: 'language-change', language: 'fr' });
      c.close();
    });
    await expect.poll(() => notes.page.evaluate(() => JSON.parse(localStorage.getItem('vrix-app-settings') ?? '{}').appLanguage)).toBe('fr');
    // Long enough for an echo between the two windows to show (each message is handled on arrival).
    await main.page.waitForTimeout(200);
    const languageChange = { type: 'language-change', language: 'fr' };
    // The test's own post counted in main, then one re-post from each window, then silence.
    expect(await posts(main)).toEqual([languageChange, languageChange]);
    expect(await posts(notes)).toEqual([languageChange]);
  });

  it('a save keeps the fields another window saved since this one loaded', async () => {
    const desktop = await Desktop.open();
    const main = await desktop.openWindow({ replies: BASE });
    const settings = await desktop.openWindow({ route: 'panel', replies: BASE });
    await expect.poll(() => main.calls('cleanup_old_notes').length).toBe(1);
    // The settings window saved a new auto-delete period and audio source (as its screen does).
    await settings.page.evaluate(() => {
      const record = JSON.parse(localStorage.getItem('vrix-app-settings') ?? '{}');
      localStorage.setItem('vrix-app-settings', JSON.stringify({ ...record, autoDeleteDays: 14, audioSource: 'system', enableNotifications: false }));
    });
    await main.page.evaluate(() => {
      const c = new BroadcastChannel('vrix-settings-sync');
      c.postMessage({ type: 'language-change', language: 'de' });
      c.close();
    });
    await expect.poll(async () => (await storedSettings(main))?.appLanguage).toBe('de');
    expect(await storedSettings(main)).toMatchObject({ appLanguage: 'de', autoDeleteDays: 14, audioSource: 'system', enableNotifications: false });
  });
});
