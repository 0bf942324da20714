// The main bar in the built page: each button's command, the record against windows shown and hidden
// elsewhere, the guards, the drag, the help shortcut, the dock-zone glow and the private-cursor failure.
import { describe, expect, it } from 'vitest';
import { BAR_REPLIES, openBar } from '../support/bar';
import { openWindow, type Window } from '../support/harness';

const button = (w: Window, name: string) => w.page.getByRole('button', { name, exact: false });
// The window commands, and the bar's request to the Listen window to close itself.
const windowCommands = (w: Window) =>
  w
    .calls()
    // The onboarding's own windows (opened and closed before the bar shows) are not the bar's.
    .filter((c) => !/^(open|close)_(auth|permissions|update|whats_new)_window$/.test(c.command))
    .filter((c) => /^(open|close)_/.test(c.command) || (c.command === 'plugin:event|emit' && c.args.event === 'listen:close-requested'))
    .map((c) => c.command);
const active = (w: Window, name: string) => button(w, name).getAttribute('data-active');

describe('the bar', () => {
  it.each([
    ['Listen', 'open_listen_window'],
    ['Ask', 'open_input_window'],
    ['Notes', 'open_notes_window'],
    ['Settings', 'open_panel_window'],
  ])('%s sends %s, and a second click closes', async (name, command) => {
    const w = await openBar();
    await button(w, name).click();
    await expect.poll(() => windowCommands(w)).toEqual([command]);
    await w.page.waitForTimeout(320);
    await button(w, name).click();
    const close = command === 'open_listen_window' ? 'plugin:event|emit' : command.replace('open_', 'close_');
    await expect.poll(() => windowCommands(w)).toEqual([command, close]);
    expect(w.errors).toEqual([]);
  });

  it('asks the Listen window alone to close itself', async () => {
    const w = await openBar();
    await w.desktop.fire('window-visibility-changed', { window: 'listen', visible: true });
    await expect.poll(() => active(w, 'Listen')).toBe('true');
    await button(w, 'Listen').click();
    const requests = () => w.calls('plugin:event|emit').filter((c) => c.args.event === 'listen:close-requested');
    await expect.poll(() => requests().length).toBe(1);
    expect(requests()[0]!.args).toEqual({ event: 'listen:close-requested', payload: null, target: 'listen' });
    expect(w.calls('open_listen_window')).toEqual([]);
  });

  it('opens Listen from a session that is connected while its window is hidden', async () => {
    const w = await openBar();
    await w.desktop.fire('realtime:connected');
    await expect.poll(() => active(w, 'Listen')).toBe('true');
    // The button lights up from the page's state; the command for it may still be on its way.
    await expect.poll(() => w.calls('set_dock_listening').map((c) => c.args)).toEqual([{ active: false }, { active: true }]);
    await button(w, 'Listen').click();
    await expect.poll(() => windowCommands(w)).toEqual(['open_listen_window']);
    await w.desktop.fire('realtime:disconnected');
    await expect.poll(() => w.calls('set_dock_listening').length).toBe(3);
    expect(w.calls('set_dock_listening')[2]!.args).toEqual({ active: false });
  });

  it('opens Ask again after it was closed from its own window', async () => {
    const w = await openBar();
    await button(w, 'Ask').click();
    await w.desktop.fire('window-visibility-changed', { window: 'input', visible: true });
    await expect.poll(() => active(w, 'Ask')).toBe('true');
    await w.desktop.fire('window-visibility-changed', { window: 'input', visible: false });
    await expect.poll(() => active(w, 'Ask')).toBe('false');
    await button(w, 'Ask').click();
    await expect.poll(() => windowCommands(w)).toEqual(['open_input_window', 'open_input_window']);
  });

  it('puts the record back and logs when an open is refused', async () => {
    const w = await openBar({ replies: { open_input_window: [{ error: 'window build failed' }, { value: null }] } });
    await button(w, 'Ask').click();
    await expect.poll(() => w.console.find((l) => l.includes('❌ handleInputClick failed:'))).toBeTruthy();
    await button(w, 'Ask').click();
    await expect.poll(() => windowCommands(w)).toEqual(['open_input_window', 'open_input_window']);
    // Nothing reached the user.
    expect(await w.page.locator('.vrix-toast').count()).toBe(0);
  });

  it('takes one of two Settings clicks within 300 ms', async () => {
    const w = await openBar({ clock: true });
    await w.page.clock.pauseAt(new Date('2026-01-05T09:01:00Z'));
    await button(w, 'Settings').click();
    await button(w, 'Settings').click();
    await w.page.clock.runFor(299);
    await button(w, 'Settings').click();
    await expect.poll(() => windowCommands(w)).toEqual(['open_panel_window']);
    await w.page.clock.runFor(2);
    await button(w, 'Settings').click();
    await expect.poll(() => windowCommands(w)).toEqual(['open_panel_window', 'close_panel_window']);
  });

  it('opens the opacity popover beside the main card and closes it again', async () => {
    const w = await openBar();
    await button(w, 'Transparency').click();
    await expect.poll(() => w.calls('open_hub_brightness_window').length).toBe(1);
    const card = await w.page.locator('.hud-main-card').boundingBox();
    const { contentCenterY, contentRightX } = w.calls('open_hub_brightness_window')[0]!.args as { contentCenterY: number; contentRightX: number };
    expect(contentCenterY).toBeCloseTo(card!.y + card!.height / 2, 3);
    expect(contentRightX).toBeCloseTo(card!.x + card!.width, 3);
    await expect.poll(() => active(w, 'Transparency')).toBe('true');
    await button(w, 'Transparency').click();
    await expect.poll(() => w.calls('close_hub_brightness_window').length).toBe(1);
    await expect.poll(() => active(w, 'Transparency')).toBe('false');
  });

  it('opens the help sheet with Ctrl+/ and Ctrl+?', async () => {
    const w = await openBar();
    await w.page.keyboard.press('Control+/');
    await w.page.keyboard.press('Control+Shift+?');
    await w.page.keyboard.press('/');
    await expect.poll(() => w.calls('open_help_window').length).toBe(2);
    await w.page.waitForTimeout(50);
    expect(w.calls('open_help_window')).toHaveLength(2);
  });

  it('lights the main card while a window is dragged over the zone', async () => {
    const w = await openBar();
    const card = w.page.locator('.hud-main-card');
    await w.fire('dock-zone-changed', { windowType: 'listen', inZone: true, isDocked: true, dragEnded: false });
    await expect.poll(() => card.getAttribute('class')).toContain('dock-zone-active');
    await w.fire('dock-zone-changed', { windowType: 'listen', inZone: false, isDocked: true, dragEnded: true });
    await expect.poll(() => card.getAttribute('class')).not.toContain('dock-zone-active');
  });
});

describe('dragging the bar', () => {
  const drags = (w: Window) => w.calls().filter((c) => c.command.startsWith('hud_drag_'));

  it('does not move when the press is on a button', async () => {
    const w = await openBar();
    const notes = await button(w, 'Notes').boundingBox();
    await w.page.mouse.move(notes!.x + notes!.width / 2, notes!.y + notes!.height / 2);
    await w.page.mouse.down();
    await w.page.mouse.move(notes!.x + 60, notes!.y + 5);
    await w.page.mouse.up();
    await w.page.waitForTimeout(50);
    expect(drags(w)).toEqual([]);
  });

  it('moves from the handle: one move a frame, in physical pixels, and the end at release', async () => {
    const w = await openBar({ clock: true, deviceScaleFactor: 2 });
    await w.page.evaluate(() => {
      const store = window as unknown as { __downs: number[][] };
      store.__downs = [];
      window.addEventListener('pointerdown', (e) => store.__downs.push([e.screenX, e.screenY]), { capture: true });
    });
    await w.page.clock.pauseAt(new Date('2026-01-05T09:01:00Z'));
    const handle = await w.page.locator('.hud-handle').boundingBox();
    await w.page.mouse.move(handle!.x + 10, handle!.y + 3);
    await w.page.mouse.down();
    await expect.poll(() => drags(w).length).toBe(1);
    const [sx, sy] = (await w.page.evaluate(() => (window as unknown as { __downs: number[][] }).__downs))[0]!;
    expect(drags(w)[0]).toMatchObject({ command: 'hud_drag_start', args: { mouseX: sx! * 2, mouseY: sy! * 2 } });
    for (let i = 1; i <= 5; i++) await w.page.mouse.move(handle!.x + 10 + i * 3, handle!.y + 3);
    expect(drags(w)).toHaveLength(1);
    await w.page.clock.runFor(20);
    await expect.poll(() => drags(w).length).toBe(2);
    expect(drags(w)[1]).toMatchObject({ command: 'hud_drag_move', args: { mouseX: (sx! + 15) * 2, mouseY: sy! * 2 } });
    await w.page.mouse.move(handle!.x + 40, handle!.y + 3);
    await w.page.mouse.up();
    await w.page.clock.runFor(40);
    await expect.poll(() => drags(w).map((c) => c.command)).toEqual(['hud_drag_start', 'hud_drag_move', 'hud_drag_end']);
  });
  it('logs a refused start and still moves and ends the drag', async () => {
    const w = await openBar({ replies: { hud_drag_start: { error: 'no main window' } } });
    const handle = await w.page.locator('.hud-handle').boundingBox();
    await w.page.mouse.move(handle!.x + 10, handle!.y + 3);
    await w.page.mouse.down();
    await w.page.mouse.move(handle!.x + 30, handle!.y + 3);
    await expect.poll(() => drags(w).length).toBe(2);
    await w.page.mouse.up();
    await expect.poll(() => drags(w).map((c) => c.command)).toEqual(['hud_drag_start', 'hud_drag_move', 'hud_drag_end']);
    expect(w.console.some((l) => l.includes('❌ Failed to start HUD drag:'))).toBe(true);
  });
});

describe('the private cursor', () => {
  it('is not shown where the feature is unsupported and off', async () => {
    const w = await openBar();
    await expect.poll(() => w.calls('get_cursor_private_status').length).toBe(1);
    await w.page.waitForTimeout(50);
    expect(await w.page.locator('.hud-main-card button').count()).toBe(5);
  });

  it('shows one error toast when the toggle fails', async () => {
    const w = await openBar({
      replies: {
        get_cursor_private_status: { value: { supported: true, enabled: false, error: null, revision: 1 } },
        toggle_cursor_private: { error: 'channel closed' },
      },
    });
    const cursor = button(w, 'Enable private cursor');
    await expect.poll(() => cursor.getAttribute('data-tooltip')).toContain('Enable private cursor\nKeep your cursor visible');
    await cursor.click();
    const toast = w.page.getByText('Unable to change the private cursor. Try again from the HUB.');
    await expect.poll(() => toast.count()).toBe(1);
    await w.page.waitForTimeout(100);
    expect(await toast.count()).toBe(1);
  });

  it('follows the newest status and shows its shortcut', async () => {
    const w = await openBar({
      storage: { 'vrix-app-settings': JSON.stringify({ shortcutCursorPrivate: 'CommandOrControl+Shift+K' }) },
      replies: { get_cursor_private_status: { value: { supported: true, enabled: false, error: null, revision: 4 } } },
    });
    const cursor = w.page.locator('.hud-main-card button[aria-pressed]');
    await expect.poll(() => cursor.getAttribute('aria-label')).toMatch(/^Enable private cursor · ⌘⇧K\n/);
    await w.fire('cursor-private:changed', { supported: true, enabled: true, error: null, revision: 3 });
    await w.page.waitForTimeout(50);
    expect(await cursor.getAttribute('aria-pressed')).toBe('false');
    await w.fire('cursor-private:changed', { supported: true, enabled: true, error: null, revision: 5 });
    await expect.poll(() => cursor.getAttribute('aria-pressed')).toBe('true');
    expect(await cursor.getAttribute('aria-label')).toMatch(/^Disable private cursor/);
  });
});

describe('the intro', () => {
  it('is over at once under reduced motion', async () => {
    const w = await openWindow({ replies: BAR_REPLIES, beforeLoad: (page) => page.emulateMedia({ reducedMotion: 'reduce' }) });
    const hub = w.page.locator('[data-screen=hub]');
    await hub.waitFor();
    expect(await hub.evaluate((e) => [(e as HTMLElement).style.opacity, e.classList.contains('hud-intro')])).toEqual(['1', false]);
  });

  it('plays once the signed-in state has loaded, the bar hidden until then', async () => {
    // The state arrives in page time, so the bar's hidden stretch does not depend on how busy the machine is.
    const w = await openWindow({ clock: true, replies: { ...BAR_REPLIES, get_auth_state: { value: { isAuthenticated: true, token: null }, delay: 8000 } } });
    const hub = w.page.locator('[data-screen=hub]');
    await hub.waitFor({ state: 'attached' });
    const now = await w.page.evaluate(() => Date.now());
    await w.page.clock.pauseAt(new Date(now + 50));
    expect(await hub.evaluate((e) => (e as HTMLElement).style.visibility)).toBe('hidden');
    await w.page.clock.runFor(8000);
    await expect.poll(() => hub.evaluate((e) => e.classList.contains('hud-intro'))).toBe(true);
    expect(await hub.evaluate((e) => [(e as HTMLElement).style.visibility, (e as HTMLElement).style.opacity])).toEqual(['visible', '0']);
    await w.page.clock.runFor(3000);
    await expect.poll(() => hub.evaluate((e) => [(e as HTMLElement).style.opacity, e.classList.contains('hud-intro')])).toEqual(['1', false]);
  });
});

