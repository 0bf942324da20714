// The small windows of the bar in the built page: the shortcut sheet, the opacity popover and the
// notch message.
import { describe, expect, it } from 'vitest';
import { Desktop, openWindow, type Window } from '../support/harness';

const BASE = { cleanup_old_notes: { value: 0 }, save_settings: { value: null }, has_notch: { value: false } };

describe('the shortcut sheet', () => {
  const caps = (w: Window) =>
    w.page.evaluate(() =>
      [...document.querySelectorAll('.help-row')].map((r) => [
        r.getAttribute('data-field'),
        r.querySelector('kbd')!.textContent,
        r.querySelector('kbd')!.getAttribute('aria-label'),
      ]),
    );
  const settings = {
    'vrix-app-settings': JSON.stringify({ appLanguage: 'en', shortcutCursorPrivate: 'CommandOrControl+Shift+K', shortcutHide: '', shortcutNotes: 'Option+Space' }),
  };

  it.each([
    [
      'macos',
      [
        ['shortcutListen', '⌘⇧L', 'Cmd+Shift+L'],
        ['shortcutAnswer', '⌘⇧I', 'Cmd+Shift+I'],
        ['shortcutContext', '⌘⇧V', 'Cmd+Shift+V'],
        ['shortcutNotes', '⌥␣', 'Alt+Space'],
        ['shortcutPanel', '⌘⇧P', 'Cmd+Shift+P'],
        ['shortcutHide', 'Not set', 'Not set'],
        ['shortcutCursorPrivate', '⌘⇧K', 'Cmd+Shift+K'],
        ['shortcutOpacity', '⌘⇧O', 'Cmd+Shift+O'],
        ['shortcutOpacityUp', '⌘⇧↑', 'Cmd+Shift+↑'],
        ['shortcutOpacityDown', '⌘⇧↓', 'Cmd+Shift+↓'],
      ],
      ['⌘/', 'Esc'],
    ],
    [
      'linux',
      [
        ['shortcutListen', 'Ctrl+Shift+L', 'Ctrl+Shift+L'],
        ['shortcutAnswer', 'Ctrl+Shift+I', 'Ctrl+Shift+I'],
        ['shortcutContext', 'Ctrl+Shift+V', 'Ctrl+Shift+V'],
        ['shortcutNotes', 'Alt+Space', 'Alt+Space'],
        ['shortcutPanel', 'Ctrl+Shift+P', 'Ctrl+Shift+P'],
        ['shortcutHide', 'Not set', 'Not set'],
        ['shortcutOpacity', 'Ctrl+Shift+O', 'Ctrl+Shift+O'],
        ['shortcutOpacityUp', 'Ctrl+Shift+↑', 'Ctrl+Shift+↑'],
        ['shortcutOpacityDown', 'Ctrl+Shift+↓', 'Ctrl+Shift+↓'],
      ],
      ['Ctrl+/', 'Esc'],
    ],
  ])('on %s shows each shortcut as its key cap', async (platform, rows, footer) => {
    const w = await openWindow({ route: 'help', storage: settings, replies: { ...BASE, get_platform: { value: platform }, open_help_window: { value: null } } });
    await w.page.locator('[data-screen=help]').waitFor();
    await expect.poll(() => caps(w)).toEqual(rows);
    expect(await w.page.locator('.help-footer kbd').allTextContents()).toEqual(footer);
    expect(await w.page.locator('.help-title').textContent()).toBe('How Vrix works');
  });

  it('closes with Escape through the help toggle', async () => {
    const w = await openWindow({ route: 'help', replies: { ...BASE, get_platform: { value: 'linux' }, open_help_window: { value: null } } });
    await w.page.locator('[data-screen=help]').waitFor();
    // A press that belongs to an input method's composition is left to it.
    await w.page.evaluate(() => window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', isComposing: true })));
    await w.page.keyboard.press('Escape');
    await expect.poll(() => w.calls('open_help_window').length).toBe(1);
    await w.page.keyboard.press('a');
    await w.page.waitForTimeout(50);
    expect(w.calls('open_help_window')).toHaveLength(1);
  });
});

describe('the opacity popover', () => {
  it('sets the background opacity of every window', async () => {
    const desktop = await Desktop.open();
    const popover = await desktop.openWindow({ route: 'hubbrightness', replies: BASE });
    const notes = await desktop.openWindow({ route: 'notes', replies: BASE });
    const slider = popover.page.getByRole('slider', { name: 'Background opacity' });
    await slider.waitFor();
    expect(await slider.inputValue()).toBe('100');
    await slider.fill('35');
    await expect.poll(() => popover.page.locator('.brightness-value').textContent()).toBe('35%');
    const opacity = (w: Window) => w.page.evaluate(() => document.documentElement.getAttribute('data-background-opacity'));
    await expect.poll(() => opacity(popover)).toBe('35');
    await expect.poll(() => opacity(notes)).toBe('35');
    await slider.press('ArrowRight');
    await expect.poll(() => opacity(notes)).toBe('36');
  });
});

describe('the notch message', () => {
  const interactive = (w: Window) => w.calls('set_notch_interactive').map((c) => c.args.interactive);
  const text = (w: Window) => w.page.locator('.notch-text').allTextContents();

  it('replaces a message with the next one and restarts its timer', async () => {
    const w = await openWindow({ route: 'notch', clock: true, replies: { ...BASE, set_notch_interactive: { value: null } } });
    await w.page.locator('[data-screen=notch]').waitFor({ state: 'attached' });
    await w.page.clock.pauseAt(new Date('2026-01-05T09:01:00Z'));
    await w.fire('notch:notification', { message: 'First', notifType: 'success', durationMs: 1000 });
    await expect.poll(() => text(w)).toEqual(['First']);
    await w.page.clock.runFor(800);
    await w.fire('notch:notification', { message: '<b>Second</b>', notifType: 'mystery', durationMs: 1000 });
    await expect.poll(() => text(w)).toEqual(['<b>Second</b>']);
    expect(await w.page.locator('.notch-pill').getAttribute('data-type')).toBe('info');
    expect(await w.page.locator('.notch-text b').count()).toBe(0);
    // The first timer would have ended by now; the second has not.
    await w.page.clock.runFor(900);
    expect(await w.page.locator('.notch-hiding').count()).toBe(0);
    expect(interactive(w)).toEqual([true, true]);
    await w.page.clock.runFor(200);
    await expect.poll(() => interactive(w)).toEqual([true, true, false]);
    await w.page.clock.runFor(400);
    await expect.poll(() => text(w)).toEqual([]);
  });

  it('hides at once on a click and ignores malformed messages', async () => {
    const w = await openWindow({ route: 'notch', clock: true, replies: { ...BASE, set_notch_interactive: { value: null } } });
    await w.page.locator('[data-screen=notch]').waitFor({ state: 'attached' });
    await w.fire('notch:notification', { message: 'x', notifType: 'info', durationMs: 0 });
    await w.fire('notch:notification', { message: 'x', notifType: 'info', durationMs: '500' });
    await w.fire('notch:notification', { notifType: 'info', durationMs: 500 });
    await w.page.waitForTimeout(50);
    expect(await text(w)).toEqual([]);
    expect(interactive(w)).toEqual([]);
    await w.fire('notch:notification', { message: 'Click me', notifType: 'warning', durationMs: 60000 });
    await expect.poll(() => text(w)).toEqual(['Click me']);
    await w.page.locator('.notch-pill').click();
    await expect.poll(() => interactive(w)).toEqual([true, false]);
    await w.page.clock.runFor(400);
    await expect.poll(() => text(w)).toEqual([]);
  });
});
