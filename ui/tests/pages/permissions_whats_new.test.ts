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

  it('on Linux the microphone steps, the help and the screen note name the sound server and X11', async () => {
    const cases = [
      { pane: { value: null }, line: 'Sound settings opened. Choose your microphone as the input, then come back.', tone: 'vrix-tone-info' },
      { pane: { error: 'No sound settings program found (gnome-control-center, systemsettings, pavucontrol)' }, line: "No sound settings found. Open your desktop's sound settings (or install pavucontrol), then retry.", tone: 'vrix-tone-error' },
    ];
    for (const c of cases) {
      const w = await openWindow({
        route: 'permissions',
        replies: {
          ...BASE,
          // Under Wayland the screen cannot be captured.
          get_permissions_status: { value: { screen: 'denied', accessibility: 'granted', platform: 'linux' } },
          get_microphone_status: { value: 'denied' },
          request_microphone_access: { value: false },
          open_settings_pane: c.pane,
        },
        beforeLoad: async (page) => {
          await page.addInitScript(() => {
            const refuse = () => Promise.reject(Object.assign(new Error('refused'), { name: 'NotAllowedError' }));
            Object.defineProperty(navigator, 'mediaDevices', { value: { getUserMedia: refuse } });
          });
        },
      });
      const screenNote = 'Screen capture needs an X11 session. Under Wayland, choose an “Xorg” or “X11” session on the login screen, then start Vrix again.';
      await w.page.getByText(screenNote).waitFor();
      await w.page.getByRole('button', { name: 'Allow Microphone' }).click();
      const line = w.page.getByText(c.line);
      await line.waitFor();
      expect(await line.evaluate((e) => e.className)).toContain(c.tone);
      expect(w.calls('open_settings_pane').map((call) => call.args)).toEqual([{ kind: 'microphone' }]);
      expect(await w.page.getByText(/System Settings|Windows/).count()).toBe(0);

      await w.page.getByRole('button', { name: 'Microphone or screen not detected?' }).click();
      const help = w.page.getByRole('dialog', { name: 'Microphone and screen on Linux' });
      await help.waitFor();
      expect(await help.textContent()).toContain('PulseAudio or PipeWire');
      expect(await help.textContent()).toContain('pavucontrol');
      expect(await help.getByText(screenNote).count()).toBe(1);
      expect(await help.locator('video').count()).toBe(0);
      expect(await help.textContent()).not.toMatch(/Windows|Vrix\.app/);
    }
  });

  it("the help gives the platform's own steps", async () => {
    const cases = [
      { platform: 'darwin', button: "Don't see Vrix in the list?", title: 'How to add Vrix to permissions', holds: 'In System Settings, click', lacks: /PulseAudio|Windows/ },
      { platform: 'linux', button: 'Microphone or screen not detected?', title: 'Microphone and screen on Linux', holds: 'PulseAudio', lacks: /In System Settings|Windows|Vrix\.app/ },
      { platform: 'win32', button: "Don't see Vrix in the list?", title: 'How to add Vrix to permissions', holds: 'Open Windows Settings', lacks: /PulseAudio|Vrix\.app/ },
    ];
    for (const c of cases) {
      const w = await openWindow({
        route: 'permissions',
        replies: { ...BASE, get_permissions_status: { value: { screen: 'not-determined', accessibility: 'granted', platform: c.platform } }, get_microphone_status: { value: 'denied' } },
      });
      await w.page.getByRole('button', { name: c.button }).click();
      const help = w.page.getByRole('dialog', { name: c.title });
      await help.waitFor();
      expect(await help.textContent()).toContain(c.holds);
      expect(await help.textContent()).not.toMatch(c.lacks);
    }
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
