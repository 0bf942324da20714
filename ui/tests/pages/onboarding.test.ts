// The main window's onboarding in the built pages: which windows open and close, in which order, and
// the bar's size at the end, read from the call log of the fake shell.
import { describe, expect, it } from 'vitest';
import { openWindow, type Call, type Replies, type Window } from '../support/harness';

const SIGNED_IN = { value: { isAuthenticated: true, token: 'tok' } };
const SIGNED_OUT = { value: { isAuthenticated: false, token: null } };
const GRANTED = { get_permissions_status: { value: { screen: 'granted', accessibility: 'granted', platform: 'linux' } }, get_microphone_status: { value: 'granted' } };
const OK = { value: null };

function replies(over: Replies = {}): Replies {
  return {
    cleanup_old_notes: { value: 0 },
    save_settings: OK,
    has_notch: { value: false },
    get_platform: { value: 'linux' },
    get_auth_state: SIGNED_IN,
    get_tutorial_status: { value: { required: false, firstRun: false } },
    complete_tutorial: OK,
    set_intro_blur: OK,
    open_auth_window: OK,
    close_auth_window: OK,
    open_permissions_window: OK,
    close_permissions_window: OK,
    open_update_window: OK,
    close_update_window: OK,
    open_whats_new_window: OK,
    ...GRANTED,
    ...over,
  };
}

// The window work and step windows, in order, with the sizes given.
const STEPS = /^(plugin:window\|(hide|show|set_size|set_position|center)|open_\w+_window|close_\w+_window|complete_tutorial)$/;
function steps(w: Window): string[] {
  return w.calls().filter((c) => STEPS.test(c.command)).map(describeCall);
}
function describeCall(c: Call): string {
  const name = c.command.replace('plugin:window|', '');
  if (name === 'set_size') return `set_size ${c.args.width}x${c.args.height} ${c.args.unit}`;
  if (name === 'set_position') return `set_position ${c.args.x},${c.args.y} ${c.args.unit}`;
  return name;
}
const COVER = ['set_size 1920x1080 physical', 'set_position 0,0 physical'];
const BAR = ['hide', 'set_size 420x58 logical', 'center', 'show'];
const shown = (w: Window) => steps(w).filter((s) => s !== 'open_whats_new_window').at(-1) === 'show';
const SEEN = { 'vrix.whatsnew.seen': 'practice-2026-12' };
const storageNow = (w: Window, key: string) => w.page.evaluate((k) => localStorage.getItem(k), key);

describe('main window onboarding', () => {
  it('first run: welcome, then sign-in, then the update check, then the bar at the centre', async () => {
    const w = await openWindow({
      clock: true,
      replies: replies({ get_auth_state: SIGNED_OUT, get_tutorial_status: { value: { required: true, firstRun: true } } }),
    });
    await w.page.getByRole('button', { name: 'Launch Vrix' }).waitFor();
    await w.page.getByRole('button', { name: 'Launch Vrix' }).click();
    await expect.poll(() => steps(w)).toContain('open_auth_window');
    w.reply('get_auth_state', SIGNED_IN);
    await w.fire('auth:callback-success', { token: 'tok' });
    await expect.poll(() => steps(w)).toContain('open_update_window');
    await w.desktop.fire('update:onboarding-complete');
    await expect.poll(() => shown(w)).toBe(true);
    expect(steps(w)).toEqual([...COVER, 'complete_tutorial', 'hide', 'open_auth_window', 'close_auth_window', 'hide', 'open_update_window', 'close_update_window', ...BAR]);
    await w.page.locator('[data-screen=hub] .hud-main-card').waitFor();
    // The first run marks the announcement as seen: no what's-new window.
    await w.page.clock.runFor(1_000);
    expect(w.calls('open_whats_new_window')).toEqual([]);
    expect(await storageNow(w, 'vrix.whatsnew.seen')).toBe('practice-2026-12');
    const events = w.calls('plugin:event|emit').map((c) => c.args.event);
    expect(events).not.toContain('update:found');
  });

  it('signed in and granted: straight to the update step, and the bar after 8 s of silence', async () => {
    // The sign-in state comes a second later, as from a slow keychain, once the first cover of the
    // monitor has been made: the order below is then the page's, not that of a busy machine's replies.
    const w = await openWindow({ clock: true, storage: SEEN, replies: replies({ get_auth_state: { ...SIGNED_IN, delay: 1_000 } }) });
    await expect.poll(() => steps(w)).toEqual(COVER);
    await w.page.clock.runFor(1_000);
    await expect.poll(() => steps(w)).toContain('open_update_window');
    await w.page.clock.runFor(7_900);
    expect(steps(w)).not.toContain('close_update_window');
    await w.page.clock.runFor(200);
    await expect.poll(() => shown(w)).toBe(true);
    expect(steps(w)).toEqual([...COVER, 'hide', 'open_update_window', 'close_update_window', ...BAR]);
    expect(w.console.join('\n')).toContain('[LoadingScreen] ⏱️ Update check timed out, continuing to app');
  });

  it('a found update keeps the update step open past the guard', async () => {
    const w = await openWindow({ clock: true, replies: replies() });
    await expect.poll(() => steps(w)).toContain('open_update_window');
    await w.desktop.fire('update:found');
    await w.page.clock.runFor(30_000);
    expect(steps(w)).not.toContain('close_update_window');
    await w.desktop.fire('update:onboarding-complete');
    await expect.poll(() => shown(w)).toBe(true);
  });

  it('on macOS the bar measures 468 x 58', async () => {
    const w = await openWindow({ clock: true, replies: replies({ get_platform: { value: 'macos' } }) });
    await expect.poll(() => steps(w)).toContain('open_update_window');
    await w.desktop.fire('update:onboarding-complete');
    await expect.poll(() => shown(w)).toBe(true);
    expect(steps(w)).toContain('set_size 468x58 logical');
  });

  it('a missing microphone opens the permissions window, whose completion moves on to the update', async () => {
    const w = await openWindow({ clock: true, replies: replies({ get_microphone_status: { value: 'not-determined' } }) });
    await expect.poll(() => steps(w)).toContain('open_permissions_window');
    await w.desktop.fire('permissions:onboarding-complete');
    await expect.poll(() => steps(w)).toContain('open_update_window');
    // The bar's own size and place may land before or after the hand-over: only the onboarding's order is fixed.
    const handOver = steps(w).filter((s) => !s.startsWith('set_'));
    expect(handOver).toEqual(['hide', 'open_permissions_window', 'close_permissions_window', 'hide', 'open_update_window']);
  });

  it('a stale what\'s-new marker opens the window once after the bar is shown', async () => {
    const w = await openWindow({ clock: true, storage: { 'vrix.whatsnew.seen': 'older-announcement' }, replies: replies() });
    await expect.poll(() => steps(w)).toContain('open_update_window');
    await w.desktop.fire('update:onboarding-complete');
    await expect.poll(() => w.calls('open_whats_new_window').length).toBe(1);
    const order = w.calls().map((c) => c.command);
    expect(order.lastIndexOf('plugin:window|show')).toBeLessThan(order.indexOf('open_whats_new_window'));
    await w.page.clock.runFor(5_000);
    expect(w.calls('open_whats_new_window')).toHaveLength(1);
  });

  it('a sign-out from the bar returns to onboarding without a resize and opens the sign-in window', async () => {
    const w = await openWindow({ clock: true, storage: SEEN, replies: replies() });
    await expect.poll(() => steps(w)).toContain('open_update_window');
    await w.desktop.fire('update:onboarding-complete');
    await expect.poll(() => shown(w)).toBe(true);
    const before = steps(w).length;
    w.reply('get_auth_state', SIGNED_OUT);
    await w.desktop.fire('auth:signed-out');
    await expect.poll(() => steps(w).slice(before)).toEqual(['hide', 'open_auth_window']);
  });

  it('a tutorial restart covers the monitor again and shows the welcome', async () => {
    const w = await openWindow({ clock: true, storage: SEEN, replies: replies() });
    await expect.poll(() => steps(w)).toContain('open_update_window');
    await w.desktop.fire('update:onboarding-complete');
    await expect.poll(() => shown(w)).toBe(true);
    const before = steps(w).length;
    w.reply('get_tutorial_status', { value: { required: true, firstRun: false } });
    await w.desktop.fire('tutorial:restart');
    await w.page.getByRole('button', { name: 'Launch Vrix' }).waitFor();
    expect(steps(w).slice(before)).toEqual([...COVER, 'show']);
  });

  it('shows the tutorial when its status cannot be read, and carries on when it cannot be saved', async () => {
    const w = await openWindow({
      clock: true,
      replies: replies({ get_tutorial_status: { error: 'the settings file cannot be read' }, complete_tutorial: { error: 'disk full' } }),
    });
    await w.page.getByRole('button', { name: 'Launch Vrix' }).click();
    await expect.poll(() => steps(w)).toContain('open_update_window');
    expect(w.console.join('\n')).toContain('❌ Failed to save tutorial progress');
  });

  it('without a monitor says so and does not resize', async () => {
    const w = await openWindow({
      clock: true,
      replies: replies({ get_tutorial_status: { value: { required: true, firstRun: false } } }),
      beforeLoad: async (page) => {
        // No display answers, neither the current nor the primary one.
        await page.addInitScript(() => {
          const w = window as unknown as { webkit: { messageHandlers: { vrix: { postMessage(t: string): Promise<string> } } } };
          const original = w.webkit.messageHandlers.vrix.postMessage;
          w.webkit.messageHandlers.vrix.postMessage = (text: string) => {
            const cmd = (JSON.parse(text) as { cmd: string }).cmd;
            if (cmd === 'plugin:window|current_monitor' || cmd === 'plugin:window|primary_monitor') return Promise.resolve(JSON.stringify({ ok: true, value: null }));
            return original(text);
          };
        });
      },
    });
    await w.page.getByRole('button', { name: 'Launch Vrix' }).waitFor();
    await w.page.clock.runFor(2_000);
    await expect.poll(() => w.console.join('\n')).toContain('❌ No monitor found (currentMonitor/primaryMonitor both null)');
    expect(steps(w).filter((s) => s.startsWith('set_'))).toEqual([]);
  });

  it("the welcome's language list opens above its button, inside the screen, and chooses by pointer or keys", async () => {
    const w = await openWindow({ replies: replies({ get_tutorial_status: { value: { required: true, firstRun: false } } }) });
    await w.page.setViewportSize({ width: 1366, height: 768 });
    const button = w.page.getByRole('button', { name: 'Language: English' });
    await button.click();
    const list = w.page.getByRole('listbox', { name: 'Language' });
    await expect.poll(() => list.getByRole('option').count()).toBe(12);
    const box = (await list.boundingBox())!;
    const anchor = (await button.boundingBox())!;
    expect(box.y).toBeGreaterThanOrEqual(0);
    expect(box.y + box.height).toBeLessThanOrEqual(anchor.y);
    expect(await list.getByRole('option', { selected: true }).textContent()).toBe('English');
    await list.getByRole('option', { name: 'Deutsch' }).click();
    await expect.poll(() => list.count()).toBe(0);
    await w.page.getByRole('button', { name: /: Deutsch$/ }).waitFor();
    // Keys: the arrows move, Enter chooses (without starting Vrix), Escape closes without choosing.
    await w.page.getByRole('button', { name: /: Deutsch$/ }).press('ArrowUp');
    await w.page.keyboard.press('ArrowUp');
    await w.page.keyboard.press('Enter');
    await w.page.getByRole('button', { name: /: Español$/ }).waitFor();
    await w.page.getByRole('button', { name: /: Español$/ }).click();
    await w.page.keyboard.press('ArrowDown');
    await w.page.keyboard.press('Escape');
    await expect.poll(() => w.page.getByRole('listbox').count()).toBe(0);
    await w.page.getByRole('button', { name: /: Español$/ }).waitFor();
    expect(steps(w)).not.toContain('complete_tutorial');
  });

  it('under reduced motion the welcome draws its logo once, not blank, and shows the button at once', async () => {
    const w = await openWindow({
      replies: replies({ get_tutorial_status: { value: { required: true, firstRun: false } } }),
      beforeLoad: (page) => page.emulateMedia({ reducedMotion: 'reduce' }),
    });
    const logo = w.page.getByTestId('ascii-logo');
    await logo.waitFor();
    await w.page.waitForTimeout(300);
    expect(await logo.getAttribute('data-frames')).toBe('1');
    const inked = await logo.evaluate((c: HTMLCanvasElement) => {
      const d = c.getContext('2d')!.getImageData(0, 0, c.width, c.height).data;
      let n = 0;
      for (let i = 3; i < d.length; i += 4) if (d[i]! > 0) n++;
      return n;
    });
    expect(inked).toBeGreaterThan(500);
    const opacity = await w.page.getByRole('button', { name: 'Launch Vrix' }).evaluate((b) => getComputedStyle(b).opacity);
    expect(opacity).toBe('1');
  });
});
