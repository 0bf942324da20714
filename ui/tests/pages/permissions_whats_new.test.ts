// The permissions and what's-new windows in the built pages.
import { describe, expect, it } from 'vitest';
import { openWindow, type Replies, type Window } from '../support/harness';

const BASE: Replies = { cleanup_old_notes: { value: 0 }, save_settings: { value: null }, has_notch: { value: false } };
const mac = (screen: string, accessibility: string) => ({ value: { screen, accessibility, platform: 'darwin' } });
const completions = (w: Window) => w.calls('plugin:event|emit').filter((c) => c.args.event === 'permissions:onboarding-complete');

describe('permissions window', () => {
  it('with everything granted it completes 500 ms later, without a restart suggestion', async () => {
    const w = await openWindow({
      route: 'permissions',
      clock: true,
      // Page time moves only when the test says, however slow the machine.
      beforeLoad: (page) => page.clock.pauseAt(new Date('2026-01-05T09:00:01Z')),
      replies: { ...BASE, get_permissions_status: mac('granted', 'granted'), get_microphone_status: { value: 'granted' } },
    });
    await w.page.locator('[data-finished="true"]').waitFor();
    await w.page.clock.runFor(400);
    expect(completions(w)).toEqual([]);
    await w.page.clock.runFor(200);
    await expect.poll(() => completions(w).length).toBe(1);
    expect(await w.page.getByText('Continue without restart').count()).toBe(0);
  });

  it('on Linux only the microphone row shows, and its grant completes', async () => {
    const w = await openWindow({
      route: 'permissions',
      clock: true,
      replies: {
        ...BASE,
        get_permissions_status: { value: { screen: 'granted', accessibility: 'granted', platform: 'linux' } },
        get_microphone_status: [{ value: 'not-determined' }, { value: 'granted' }],
        request_microphone_access: { value: true },
      },
    });
    await w.page.getByRole('button', { name: 'Allow Microphone' }).waitFor();
    expect(await w.page.getByText('Screen Recording Permission').count()).toBe(0);
    expect(await w.page.getByText('Accessibility Permission').count()).toBe(0);
    await w.page.getByRole('button', { name: 'Allow Microphone' }).click();
    await w.page.getByText('Microphone request sent successfully.').waitFor();
    await w.page.clock.runFor(1_400);
    await expect.poll(() => completions(w).length).toBe(1);
    expect(await w.page.getByText('Continue without restart').count()).toBe(0);
  });

  it('the last grant while open on macOS suggests a restart; continuing without one completes', async () => {
    const w = await openWindow({
      route: 'permissions',
      clock: true,
      replies: {
        ...BASE,
        get_permissions_status: [mac('not-determined', 'granted'), mac('granted', 'granted')],
        get_microphone_status: { value: 'granted' },
      },
    });
    await w.page.getByRole('button', { name: 'Allow Screen Recording' }).waitFor();
    await w.page.clock.runFor(2_100);
    await w.page.getByText('Continue without restart').waitFor();
    await w.page.clock.runFor(1_000);
    expect(completions(w)).toEqual([]);
    await w.page.getByText('Continue without restart').click();
    await w.page.clock.runFor(600);
    await expect.poll(() => completions(w).length).toBe(1);
  });

  it('a microphone not found shows the red text and opens no settings pane', async () => {
    const w = await openWindow({
      route: 'permissions',
      replies: {
        ...BASE,
        get_permissions_status: mac('granted', 'granted'),
        get_microphone_status: { value: 'not-determined' },
        request_microphone_access: { error: 'not callable' },
        open_settings_pane: { value: null },
      },
      beforeLoad: async (page) => {
        await page.addInitScript(() => {
          const fail = () => Promise.reject(Object.assign(new Error('none'), { name: 'NotFoundError' }));
          Object.defineProperty(navigator, 'mediaDevices', { value: { getUserMedia: fail } });
        });
      },
    });
    await w.page.getByRole('button', { name: 'Allow Microphone' }).click();
    const text = w.page.getByText('No microphone detected. Connect a microphone, then retry.');
    await text.waitFor();
    expect(await text.evaluate((e) => e.className)).toContain('vrix-tone-error');
    expect(w.calls('open_settings_pane')).toEqual([]);
  });

  it('a failed check says so', async () => {
    const w = await openWindow({ route: 'permissions', replies: { ...BASE, get_permissions_status: { error: 'boom' } } });
    await w.page.getByText('Unable to verify permissions. Try Refresh again.').waitFor();
  });
});

describe("what's-new window", () => {
  it('marks the announcement as seen, and "Try it" opens Practice and then closes', async () => {
    const w = await openWindow({ route: 'whatsnew', replies: { ...BASE, open_practice_window: { value: null }, close_whats_new_window: { value: null } } });
    await w.page.getByRole('button', { name: 'Try it' }).waitFor();
    expect(await w.page.evaluate(() => localStorage.getItem('vrix.whatsnew.seen'))).toBe('practice-2026-12');
    await w.page.getByRole('button', { name: 'Try it' }).click();
    await expect.poll(() => w.calls('close_whats_new_window').length).toBe(1);
    const order = w.calls().map((c) => c.command);
    expect(order.indexOf('open_practice_window')).toBeLessThan(order.indexOf('close_whats_new_window'));
  });
});
