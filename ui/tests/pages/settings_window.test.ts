// The Settings window ("panel") in the built pages: its tabs, the Settings tab and the Account tab.
import { describe, expect, it } from 'vitest';
import { Desktop, openWindow, type Replies, type Window } from '../support/harness';

const PREFS = { visible: true, iconPng: null, iconStyle: 'classic', animateListen: true };

const BASE: Replies = {
  cleanup_old_notes: { value: 0 },
  save_settings: { value: null },
  has_notch: { value: false },
  get_platform: { value: 'linux' },
  get_resume_status: { value: null },
  get_dock_preferences: { value: PREFS },
  get_auth_state: { value: { isAuthenticated: true, token: 'session-token' } },
  close_panel_window: { value: null },
};

function panel(options: { replies?: Replies; storage?: Record<string, string>; desktop?: Desktop } = {}): Promise<Window> {
  return openWindow({ route: 'panel', ...options, replies: { ...BASE, ...options.replies } });
}

const heading = (w: Window) => w.page.locator('.settings-title');

describe('Settings window frame', () => {
  it.each([
    ['an unknown stored tab', 'Settings', 'bogus'],
    ['no stored tab', 'Settings', null],
    ['the stored Account tab', 'Account', 'account'],
  ])('%s opens the %s tab', async (_case, title, stored) => {
    const w = await panel({ storage: stored === null ? {} : { 'panel-last-tab': stored } });
    await expect.poll(() => heading(w).textContent()).toBe(title);
  });

  it('a chosen tab is remembered for the next opening', async () => {
    const w = await panel();
    await w.page.getByRole('button', { name: 'Shortcuts' }).click();
    await expect.poll(() => heading(w).textContent()).toBe('Shortcuts');
    expect(await w.page.getByRole('button', { name: 'Shortcuts' }).getAttribute('aria-current')).toBe('page');
    expect(await w.page.evaluate(() => localStorage.getItem('panel-last-tab'))).toBe('shortcuts');
    await w.page.reload();
    await expect.poll(() => heading(w).textContent()).toBe('Shortcuts');
  });

  it('Escape closes the open dialog first, then the window', async () => {
    const w = await panel();
    await w.page.getByRole('button', { name: 'Restore defaults' }).click();
    await w.page.getByRole('dialog').waitFor();
    await w.page.keyboard.press('Escape');
    await expect.poll(() => w.page.getByRole('dialog').count()).toBe(0);
    expect(w.calls('close_panel_window')).toEqual([]);
    await w.page.keyboard.press('Escape');
    await expect.poll(() => w.calls('close_panel_window').length).toBe(1);
  });
});

describe('Settings tab', () => {
  it('a language chosen here reaches another open window', async () => {
    const desktop = await Desktop.open();
    const help = await desktop.openWindow({ route: 'help', replies: BASE });
    const w = await panel({ desktop });
    await help.page.getByText('How Vrix works').waitFor();
    await w.page.getByLabel('Interface language').selectOption('fr');
    await help.page.getByText('Comment fonctionne Vrix').waitFor();
    await w.page.getByLabel("Langue de l'interface").selectOption('en');
    await help.page.getByText('How Vrix works').waitFor();
  });

  it('a résumé upload shows its toast and the file; a failure shows its text and keeps the old one', async () => {
    const w = await panel({
      replies: {
        get_resume_status: { value: { fileName: 'old-cv.pdf', updatedAt: 1, thumbnail: null } },
        'plugin:dialog|open': [{ value: '/home/me/new-cv.pdf' }, { value: '/home/me/broken.pdf' }, { value: '/home/me/empty.pdf' }],
        upload_resume: [{ value: { fileName: 'new-cv.pdf', updatedAt: 2, thumbnail: null } }, { error: 'The PDF has no text layer.' }, { error: '' }],
      },
    });
    await w.page.getByTestId('resume-name').filter({ hasText: 'old-cv.pdf' }).waitFor();
    await w.page.getByRole('button', { name: 'Replace' }).click();
    await w.page.getByText('Resume uploaded.').waitFor();
    await w.page.getByTestId('resume-name').filter({ hasText: 'new-cv.pdf' }).waitFor();
    expect(w.calls('upload_resume')[0]!.args).toEqual({ filePath: '/home/me/new-cv.pdf', token: 'session-token' });

    await w.page.getByRole('button', { name: 'Replace' }).click();
    await w.page.getByText('The PDF has no text layer.').waitFor();
    await w.page.getByRole('button', { name: 'Replace' }).click();
    await w.page.getByText("Couldn't read that file. Try a different PDF or Word document.").waitFor();
    expect(await w.page.getByTestId('resume-name').textContent()).toBe('new-cv.pdf');
  });

  it.each([
    ['a Mac with a notch and notifications on', true, true, 1],
    ['a Mac without a notch', false, true, 0],
    ['notifications off', true, false, 0],
  ])('the notification-style row on %s: %i', async (_case, notch, notifications, rows) => {
    const w = await panel({
      replies: { get_platform: { value: 'macos' }, has_notch: { value: notch } },
      storage: { 'vrix-app-settings': JSON.stringify({ enableNotifications: notifications }) },
    });
    await w.page.getByText('macOS Dock').waitFor();
    if (rows) await w.page.getByLabel('Notification style').waitFor();
    expect(await w.page.getByLabel('Notification style').count()).toBe(rows);
  });

  it('a cancelled file dialog changes nothing; a Word file in capitals is sent without the session token', async () => {
    const w = await panel({
      replies: {
        'plugin:dialog|open': [{ value: null }, { value: '/home/me/CV.DOCX' }],
        upload_resume: { value: { fileName: 'CV.DOCX', updatedAt: 2, thumbnail: null } },
      },
    });
    await w.page.getByRole('button', { name: 'Upload resume' }).click();
    await expect.poll(() => w.calls('plugin:dialog|open').length).toBe(1);
    await expect.poll(() => w.page.getByRole('button', { name: 'Upload resume' }).isEnabled()).toBe(true);
    expect(w.calls('upload_resume')).toEqual([]);
    await w.page.getByRole('button', { name: 'Upload resume' }).click();
    await w.page.getByText('Resume uploaded.').waitFor();
    expect(w.calls('upload_resume').map((c) => c.args)).toEqual([{ filePath: '/home/me/CV.DOCX', token: null }]);
  });

  it('choosing an auto-delete period runs the note clean-up with it', async () => {
    const w = await panel();
    await w.page.getByLabel('Auto-delete notes').selectOption('30');
    await expect.poll(() => w.calls('cleanup_old_notes').some((c) => c.args.autoDeleteDays === 30)).toBe(true);
  });

  it('a notifications save the native side refuses puts the switch back with its text', async () => {
    const w = await panel({ replies: { save_settings: { error: 'disk full' } } });
    const toggle = w.page.getByRole('switch', { name: 'Notifications' });
    await expect.poll(() => toggle.getAttribute('aria-checked')).toBe('true');
    await toggle.click();
    await w.page.getByText('Unable to update notifications setting.').waitFor();
    expect(await toggle.getAttribute('aria-checked')).toBe('true');
  });

  it('on Linux the task-bar form: shown, icon style and animation, without a picture of ones own', async () => {
    const w = await panel({ replies: { update_dock_preferences: { value: { ...PREFS, visible: false } } } });
    await w.page.getByText('Task bar', { exact: true }).waitFor();
    const shown = w.page.getByRole('switch', { name: 'Show in the task bar' });
    await expect.poll(() => shown.isEnabled()).toBe(true);
    expect(await w.page.getByRole('radio', { name: 'Night' }).count()).toBe(1);
    expect(await w.page.getByRole('switch', { name: 'Animate the icon during Listen' }).count()).toBe(1);
    expect(await w.page.getByRole('button', { name: 'Choose an icon' }).count()).toBe(0);
    await shown.click();
    await expect.poll(() => shown.getAttribute('aria-checked')).toBe('false');
    expect(w.calls('update_dock_preferences').map((c) => c.args)).toEqual([{ visible: false }]);
  });

  it('on macOS the Dock form, with the picture buttons; a custom icon disables the animation', async () => {
    const w = await panel({ replies: { get_platform: { value: 'macos' }, get_dock_preferences: { value: { ...PREFS, iconPng: 'iVBORw0KGgo=' } } } });
    await w.page.getByText('macOS Dock').waitFor();
    await expect.poll(() => w.page.getByRole('button', { name: 'Restore Vrix icon' }).isEnabled()).toBe(true);
    expect(await w.page.getByRole('button', { name: 'Choose an icon' }).count()).toBe(1);
    expect(await w.page.getByRole('switch', { name: 'Animate the icon during Listen' }).isDisabled()).toBe(true);
    // With a custom icon neither built-in tile is the selected one.
    expect(await w.page.getByRole('radio', { checked: true }).count()).toBe(0);
  });

  it('a failed preference update shows its text and Retry, which reads the preferences again', async () => {
    const w = await panel({ replies: { update_dock_preferences: { error: 'Unknown icon style: Night' } } });
    await w.page.getByRole('radio', { name: 'Night' }).click();
    await w.page.getByText('Unknown icon style: Night').waitFor();
    const before = w.calls('get_dock_preferences').length;
    await w.page.getByRole('button', { name: 'Retry' }).click();
    await expect.poll(() => w.page.getByText('Unknown icon style: Night').count()).toBe(0);
    expect(w.calls('get_dock_preferences').length).toBe(before + 1);
  });

  it('an update download shows its progress, clamped to 100 %, then the restart text', async () => {
    const w = await panel({ replies: { check_for_update: { value: { available: true, version: '2.0.0', body: null } }, install_update: { never: true } } });
    await w.page.getByRole('button', { name: 'Check for updates' }).click();
    await w.page.getByText('Update available: v2.0.0').waitFor();
    await w.page.getByRole('button', { name: 'Download Update' }).click();
    await w.page.getByText('Starting download…').waitFor();
    await w.fire('update:progress', { percent: 42.4 });
    await w.page.getByText('Downloading update… 42%').waitFor();
    await w.fire('update:progress', { percent: 140 });
    await w.page.getByText('Downloading update… 100%').waitFor();
    expect(await w.page.getByTestId('update-progress').textContent()).toBe('100%');
    await w.fire('update:ready');
    await w.page.getByText('Update installed. Please restart to apply.').waitFor();
  });

  it.each([
    ['an empty text', '', 'Unable to check for updates.'],
    ['its own text', 'the release server did not answer', 'the release server did not answer'],
  ])('a failed check with %s shows %s', async (_case, error, shown) => {
    const w = await panel({ replies: { check_for_update: { error } } });
    await w.page.getByRole('button', { name: 'Check for updates' }).click();
    await w.page.getByText(shown, { exact: true }).waitFor();
    expect(await w.page.getByRole('button', { name: 'Check for updates' }).isEnabled()).toBe(true);
  });

  it('a download failing half-way ends the download and says so', async () => {
    const w = await panel({ replies: { check_for_update: { value: { available: true, version: '2.0.0', body: null } }, install_update: { error: '', delay: 0 } } });
    await w.page.getByRole('button', { name: 'Check for updates' }).click();
    await w.page.getByRole('button', { name: 'Download Update' }).click();
    await w.page.getByText('Download failed.').waitFor();
    expect(await w.page.getByRole('button', { name: 'Download Update' }).isEnabled()).toBe(true);
  });

  it('resetting asks first, then restores the defaults and English', async () => {
    const w = await panel({ storage: { 'vrix-app-settings': JSON.stringify({ appLanguage: 'fr', autoDeleteDays: 30 }) } });
    await w.page.locator('.settings-reset-block button').click();
    await w.page.getByRole('dialog').waitFor();
    await w.page.getByRole('dialog').locator('.settings-button-primary').click();
    await w.page.getByText('Settings reset to defaults.').waitFor();
    const stored = JSON.parse((await w.page.evaluate(() => localStorage.getItem('vrix-app-settings')))!) as Record<string, unknown>;
    expect(stored).toMatchObject({ appLanguage: 'en', autoDeleteDays: 0 });
    expect(await w.page.getByRole('dialog').count()).toBe(0);
  });
});

describe('Account tab', () => {
  const account = { 'panel-last-tab': 'account' };

  it('signing out asks first, then calls sign_out and resets the analytics identity', async () => {
    const w = await panel({ storage: account, replies: { sign_out: { value: null } } });
    await w.page.getByRole('button', { name: 'Sign out' }).click();
    const dialog = w.page.getByRole('dialog', { name: 'Confirm sign out' });
    await dialog.waitFor();
    expect(w.calls('sign_out')).toEqual([]);
    await dialog.getByRole('button', { name: 'Sign out' }).click();
    await expect.poll(() => w.calls('sign_out').length).toBe(1);
    await expect.poll(() => w.console.some((l) => l.includes('Analytics identity reset'))).toBe(true);
    await expect.poll(() => dialog.count()).toBe(0);
  });

  it('a failed sign-out logs it and says so', async () => {
    const w = await panel({ storage: account, replies: { sign_out: { error: 'keychain locked' } } });
    await w.page.getByRole('button', { name: 'Sign out' }).click();
    await w.page.getByRole('dialog').getByRole('button', { name: 'Sign out' }).click();
    await w.page.getByText('Unable to sign out right now.').waitFor();
    expect(w.console.some((l) => l.includes('[AccountTab] Sign out failed:'))).toBe(true);
    expect(w.console.some((l) => l.includes('Analytics identity reset'))).toBe(false);
  });

  it('signed out, the button signs in', async () => {
    const w = await panel({ storage: account, replies: { get_auth_state: { value: { isAuthenticated: false, token: null } }, sign_in: { value: null } } });
    await w.page.getByRole('button', { name: 'Sign in' }).click();
    await expect.poll(() => w.calls('sign_in').length).toBe(1);
  });

  it('replaying the welcome screen restarts the tutorial and closes the window', async () => {
    const w = await panel({ storage: account, replies: { restart_tutorial: { value: null } } });
    await w.page.getByRole('button', { name: 'Replay welcome screen' }).click();
    await expect.poll(() => w.calls('restart_tutorial').length).toBe(1);
    await expect.poll(() => w.calls('close_panel_window').length).toBe(1);
  });
});
