// The sign-in and update windows in the built pages.
import { describe, expect, it } from 'vitest';
import { clipboardOf, openWindow, recordClipboard, type Replies, type Window } from '../support/harness';

const BASE: Replies = { cleanup_old_notes: { value: 0 }, save_settings: { value: null }, has_notch: { value: false } };
const emitted = (w: Window) => w.calls('plugin:event|emit').map((c) => c.args.event);

describe('sign-in window', () => {
  const SIGN_IN = { ...BASE, get_auth_state: { value: { isAuthenticated: false, token: null } }, sign_in: { value: null } };

  it('waits for the browser: the retry link after 8 s, the button back after 30 s', async () => {
    const w = await openWindow({
      route: 'auth',
      clock: true,
      // Page time moves only when the test says, however slow the machine.
      beforeLoad: (page) => page.clock.pauseAt(new Date('2026-01-05T09:00:01Z')),
      replies: SIGN_IN,
    });
    const button = w.page.getByRole('button', { name: 'Sign in' });
    await button.click();
    await w.page.getByRole('button', { name: 'Waiting for browser…' }).waitFor();
    expect(await w.page.getByText('Finish signing in in your browser, then return to Vrix.').count()).toBe(1);
    await expect.poll(() => w.calls('sign_in').length).toBe(1);
    await w.page.clock.runFor(7_900);
    expect(await w.page.getByRole('button', { name: 'Try again' }).count()).toBe(0);
    await w.page.clock.runFor(200);
    await w.page.getByRole('button', { name: 'Try again' }).waitFor();
    await w.page.clock.runFor(22_000);
    await button.waitFor();
    expect(await button.isEnabled()).toBe(true);
    expect(await w.page.getByRole('button', { name: 'Try again' }).count()).toBe(0);
  });

  it('says the browser could not be opened when sign_in fails', async () => {
    const w = await openWindow({ route: 'auth', replies: { ...SIGN_IN, sign_in: { error: 'no opener' } } });
    await w.page.getByRole('button', { name: 'Sign in' }).click();
    await expect.poll(() => w.page.getByRole('alert').textContent()).toBe('Could not open the browser. Try again.');
    expect(await w.page.getByRole('button', { name: 'Sign in' }).isEnabled()).toBe(true);
    expect(w.console.join('\n')).toContain('❌ Failed to open sign-in page');
  });

  it('a browser that refused to open leaves the address to open by hand, with a copy button', async () => {
    const address = 'http://127.0.0.1:4567/signin?redirect=electron';
    const refused = `Could not open ${address} in the browser: xdg-open ended with exit status 4`;
    const w = await openWindow({ route: 'auth', beforeLoad: async (page) => void (await page.addInitScript(recordClipboard)), replies: { ...SIGN_IN, sign_in: [{ error: refused }, { error: 'no opener' }] } });
    await w.page.getByRole('button', { name: 'Sign in' }).click();
    await expect.poll(() => w.page.getByRole('alert').textContent()).toBe('Could not open the browser. Try again.');
    const field = w.page.getByLabel('Open this address in your browser:');
    expect(await field.inputValue()).toBe(address);
    expect(await field.getAttribute('readonly')).not.toBeNull();
    await w.page.getByRole('button', { name: 'Copy' }).click();
    await w.page.getByRole('button', { name: 'Copied' }).waitFor();
    expect(await clipboardOf(w)).toEqual([address]);
    // A new attempt clears it; a refusal that names no web address shows none.
    await w.page.getByRole('button', { name: 'Sign in' }).click();
    await expect.poll(() => w.calls('sign_in').length).toBe(2);
    await expect.poll(() => field.count()).toBe(0);
  });

  it('tells a failure to reach the service apart from other sign-in errors', async () => {
    const cases = [
      ['Network error: the sign-in service could not be reached', 'Unable to connect right now. Check your internet connection.'],
      ['Code exchange failed: 400 Bad Request', 'Could not confirm sign-in. Please try again. (Code exchange failed: 400 Bad Request)'],
    ];
    const w = await openWindow({ route: 'auth', replies: SIGN_IN });
    await w.page.getByRole('button', { name: 'Sign in' }).waitFor();
    for (const [sent, shown] of cases) {
      await w.fire('auth:callback-error', sent);
      await expect.poll(() => w.page.getByRole('alert').textContent()).toBe(shown);
    }
  });

  it('shows an authentication error as text, whatever it holds', async () => {
    const w = await openWindow({ route: 'auth', replies: SIGN_IN });
    await w.page.getByRole('button', { name: 'Sign in' }).waitFor();
    await w.fire('auth:callback-error', '<img src=x onerror=alert(1)>');
    await expect.poll(() => w.page.getByRole('alert').textContent()).toBe('Could not confirm sign-in. Please try again. (<img src=x onerror=alert(1)>)');
    expect(await w.page.locator('[role=alert] img').count()).toBe(0);
  });
});

describe('update window', () => {
  const UPDATE = { ...BASE, show_update_window: { value: null }, install_update: { never: true } as const };
  const available = (body: string) => ({ value: { available: true, version: '1.4.0', body } });

  it('draws nothing and completes onboarding when there is no update', async () => {
    const w = await openWindow({ route: 'update', replies: { ...UPDATE, check_for_update: { value: { available: false, version: '', body: null } } } });
    await expect.poll(() => emitted(w)).toContain('update:onboarding-complete');
    expect(await w.page.locator('[data-screen="update"]').count()).toBe(0);
    expect(w.calls('show_update_window')).toEqual([]);
  });

  it('counts a check that takes longer than 7 s as no update', async () => {
    const w = await openWindow({ route: 'update', clock: true, replies: { ...UPDATE, check_for_update: { never: true } } });
    await expect.poll(() => w.calls('check_for_update').length).toBe(1);
    await w.page.clock.runFor(6_900);
    expect(emitted(w)).not.toContain('update:onboarding-complete');
    await w.page.clock.runFor(200);
    await expect.poll(() => emitted(w)).toContain('update:onboarding-complete');
  });

  it('an available update is announced, the window shown, and its notes shown as plain text', async () => {
    const notes = '# Fixes\n<b>bold</b> <script>window.__ran = true</script>';
    const w = await openWindow({ route: 'update', replies: { ...UPDATE, check_for_update: available(notes) } });
    await w.page.getByText('Vrix v1.4.0 available').waitFor();
    expect(emitted(w).filter((e) => e !== 'theme-sync')).toEqual(['update:found']);
    expect(w.calls('show_update_window')).toHaveLength(1);
    const box = w.page.locator('.vrix-update-notes p');
    expect(await box.textContent()).toBe(notes);
    expect(await box.locator('b, script').count()).toBe(0);
    expect(await w.page.evaluate(() => (window as unknown as { __ran?: boolean }).__ran)).toBeUndefined();
  });

  it('ignores progress before the download was asked for, then follows it', async () => {
    const w = await openWindow({ route: 'update', replies: { ...UPDATE, check_for_update: available('') } });
    const button = w.page.getByRole('button', { name: 'Download update' });
    await button.waitFor();
    await w.fire('update:progress', { percent: 40 });
    await w.page.waitForTimeout(100);
    expect(await w.page.getByRole('progressbar').count()).toBe(0);
    await button.click();
    await w.fire('update:progress', { percent: 42.6 });
    await expect.poll(() => w.page.getByRole('progressbar').getAttribute('aria-valuenow')).toBe('43');
    expect(await w.page.getByText('Downloading... 43%').count()).toBe(1);
    await w.fire('update:progress', { percent: 250 });
    await expect.poll(() => w.page.getByRole('progressbar').getAttribute('aria-valuenow')).toBe('100');
    await w.fire('update:ready');
    await w.page.getByRole('button', { name: 'Installing…' }).waitFor();
  });

  it('a full disk gets its own message, in the card and as a toast, and a new attempt is allowed', async () => {
    const w = await openWindow({
      route: 'update',
      replies: { ...UPDATE, check_for_update: available(''), install_update: { error: 'write failed: No space left on device' } },
    });
    await w.page.getByRole('button', { name: 'Download update' }).click();
    const text = 'Not enough disk space to install the update. Free up some space and try again.';
    await expect.poll(() => w.page.getByText(text).count()).toBe(2);
    expect(await w.page.getByRole('button', { name: 'Download update' }).isEnabled()).toBe(true);
  });
});
