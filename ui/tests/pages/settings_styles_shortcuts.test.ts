// The Settings window's Styles and Shortcuts tabs in the built pages.
import { describe, expect, it } from 'vitest';
import { Desktop, openWindow, type Replies, type Window } from '../support/harness';

const BASE: Replies = {
  cleanup_old_notes: { value: 0 },
  save_settings: { value: null },
  has_notch: { value: false },
  get_platform: { value: 'linux' },
  get_resume_status: { value: null },
  get_dock_preferences: { value: { visible: true, iconPng: null, iconStyle: 'classic', animateListen: true } },
  get_auth_state: { value: { isAuthenticated: true, token: 'session-token' } },
  close_panel_window: { value: null },
  register_app_shortcut: { value: null },
};

const rootVar = (w: Window, name: string) => w.page.evaluate((n) => document.documentElement.style.getPropertyValue(n), name);
const storedThemes = async (w: Window) =>
  (JSON.parse((await w.page.evaluate(() => localStorage.getItem('vrix-theme-storage'))) ?? '{}') as { state?: { customThemes?: { name: string }[]; currentMode?: string; backgroundOpacity?: number } }).state ?? {};

async function styles(desktop?: Desktop, replies: Replies = {}): Promise<Window> {
  const options = { route: 'panel', storage: { 'panel-last-tab': 'styles' }, replies: { ...BASE, ...replies } };
  return desktop ? desktop.openWindow(options) : openWindow(options);
}

describe('Styles tab', () => {
  it('edited colours show at once in another window, and Cancel brings its theme back there', async () => {
    const desktop = await Desktop.open({ storage: { 'panel-last-tab': 'styles' } });
    const other = await desktop.openWindow({ route: 'help', replies: BASE });
    const w = await styles(desktop);
    await w.page.getByRole('button', { name: 'Create a theme' }).click();
    const background = w.page.getByRole('dialog').getByLabel('Background', { exact: true });
    await background.fill('#123456');
    await expect.poll(() => rootVar(other, '--theme-background')).toBe('#123456');
    await expect.poll(() => rootVar(w, '--theme-background')).toBe('#123456');
    expect(await w.page.getByText('Preview mode active - Changes are temporary').count()).toBe(1);
    await w.page.getByRole('dialog').getByRole('button', { name: 'Cancel' }).click();
    await expect.poll(() => rootVar(other, '--theme-background')).toBe('');
    await expect.poll(() => other.page.evaluate(() => document.documentElement.className)).toContain('theme-light');
    expect(await rootVar(w, '--theme-background')).toBe('');
    expect((await storedThemes(w)).customThemes).toEqual([]);
  });

  it('Escape in the editor ends the preview and closes only the editor', async () => {
    const w = await styles();
    await w.page.getByRole('button', { name: 'Create a theme' }).click();
    await w.page.getByRole('dialog').getByLabel('Background', { exact: true }).fill('#654321');
    await expect.poll(() => rootVar(w, '--theme-background')).toBe('#654321');
    await w.page.keyboard.press('Escape');
    await expect.poll(() => w.page.getByRole('dialog').count()).toBe(0);
    await expect.poll(() => rootVar(w, '--theme-background')).toBe('');
    expect(w.calls('close_panel_window')).toEqual([]);
  });

  it('hiding the Settings window with the editor open ends the preview in every window', async () => {
    const desktop = await Desktop.open({ storage: { 'panel-last-tab': 'styles' } });
    const other = await desktop.openWindow({ route: 'help', replies: BASE });
    const w = await styles(desktop);
    await w.page.getByRole('button', { name: 'Create a theme' }).click();
    await w.page.getByRole('dialog').getByLabel('Background', { exact: true }).fill('#654321');
    await expect.poll(() => rootVar(other, '--theme-background')).toBe('#654321');
    await desktop.fire('window-visibility-changed', { window: 'panel', visible: false });
    await expect.poll(() => rootVar(other, '--theme-background')).toBe('');
    expect(await w.page.getByRole('dialog').count()).toBe(0);
  });

  it('a colour that is not hex is refused in the editor and painted nowhere', async () => {
    const desktop = await Desktop.open({ storage: { 'panel-last-tab': 'styles' } });
    const other = await desktop.openWindow({ route: 'help', replies: BASE });
    const w = await styles(desktop);
    await w.page.getByRole('button', { name: 'Create a theme' }).click();
    const text = w.page.getByRole('dialog').getByLabel('Text', { exact: true });
    await text.fill('red; } body { display: none');
    await w.page.getByText('Enter a hex color, for example #1a2b3c.').waitFor();
    expect(await text.getAttribute('aria-invalid')).toBe('true');
    await text.fill('#abcdef');
    await expect.poll(() => rootVar(other, '--theme-text')).toBe('#abcdef');
    expect(await w.page.getByText('Enter a hex color, for example #1a2b3c.').count()).toBe(0);
    expect(w.errors).toEqual([]);
  });

  it('creates, duplicates and deletes custom themes; resetting styles keeps them and selects Light, solid', async () => {
    const w = await styles();
    await w.page.getByRole('button', { name: 'Create a theme' }).click();
    const dialog = w.page.getByRole('dialog');
    expect(await dialog.getByRole('button', { name: 'Create' }).isDisabled()).toBe(true);
    expect(await dialog.getByPlaceholder('Light custom').count()).toBe(1);
    await dialog.getByLabel('Background', { exact: true }).fill('#202020');
    await dialog.getByLabel('New theme name').fill('  Night desk  ');
    await dialog.getByLabel('New theme name').press('Enter');
    await expect.poll(() => dialog.count()).toBe(0);
    const mine = w.page.locator('.settings-theme-card', { hasText: 'Night desk' });
    await expect.poll(() => mine.getByRole('button', { name: 'Night desk' }).getAttribute('aria-pressed')).toBe('true');
    await expect.poll(() => rootVar(w, '--theme-background')).toBe('#202020');

    await mine.hover();
    await mine.getByRole('button', { name: 'Duplicate' }).click();
    const copy = w.page.locator('.settings-theme-card', { hasText: 'Night desk Copy' });
    await copy.waitFor();
    await copy.hover();
    await copy.getByRole('button', { name: 'Delete' }).click();
    await expect.poll(() => copy.count()).toBe(0);
    expect((await storedThemes(w)).customThemes?.map((t) => t.name)).toEqual(['Night desk']);

    await w.page.getByRole('slider', { name: 'Background opacity' }).fill('40');
    await expect.poll(async () => (await storedThemes(w)).backgroundOpacity).toBe(40);
    await w.page.locator('.settings-reset-block button').click();
    await w.page.getByRole('dialog', { name: 'Confirm reset' }).getByRole('button', { name: 'Reset' }).click();
    await expect.poll(async () => (await storedThemes(w)).currentMode).toBe('light');
    const after = await storedThemes(w);
    expect([after.backgroundOpacity, after.customThemes?.map((t) => t.name)]).toEqual([100, ['Night desk']]);
    expect(await w.page.getByRole('button', { name: 'Light' }).getAttribute('aria-pressed')).toBe('true');
  });

  it('editing a custom theme saves its colours only on "Save changes"', async () => {
    const theme = { id: 'custom-1-abc', name: 'Desk', colors: { background: '#101010', backgroundSolid: '', text: '#eeeeee', interfaceOpacity: 90 } };
    const storage = {
      'panel-last-tab': 'styles',
      'vrix-theme-storage': JSON.stringify({ state: { currentMode: 'custom', currentTheme: theme, backgroundOpacity: 100, backgroundBlurEnabled: false, customThemes: [theme] }, version: 0 }),
    };
    const w = await openWindow({ route: 'panel', storage, replies: BASE });
    const card = w.page.locator('.settings-theme-card', { hasText: 'Desk' });
    await card.hover();
    await card.getByRole('button', { name: 'Edit' }).click();
    const dialog = w.page.getByRole('dialog', { name: 'Edit: Desk' });
    await dialog.getByLabel('Background', { exact: true }).fill('#303030');
    await expect.poll(() => rootVar(w, '--theme-background')).toBe('#303030');
    await dialog.getByRole('button', { name: 'Cancel' }).click();
    await expect.poll(() => rootVar(w, '--theme-background')).toBe('#101010');
    await card.hover();
    await card.getByRole('button', { name: 'Edit' }).click();
    await dialog.getByLabel('Background', { exact: true }).fill('#404040');
    await dialog.getByRole('button', { name: 'Save changes' }).click();
    await expect.poll(async () => JSON.stringify((await storedThemes(w)).customThemes)).toContain('#404040');
    await expect.poll(() => rootVar(w, '--theme-background')).toBe('#404040');
  });
});

async function shortcuts(replies: Replies = {}, clock = false): Promise<Window> {
  return openWindow({ route: 'panel', clock, storage: { 'panel-last-tab': 'shortcuts' }, replies: { ...BASE, ...replies } });
}

const listenCaps = (w: Window) => w.page.getByRole('button', { name: /^Open listen window: / });
const registered = (w: Window) => w.calls('register_app_shortcut').map((c) => c.args);

describe('Shortcuts tab', () => {
  it('Shift then A captures "Shift+A" and registers it for its action', async () => {
    const w = await shortcuts();
    expect(await listenCaps(w).locator('[data-accelerator]').getAttribute('data-accelerator')).toBe('Ctrl+Shift+L');
    await listenCaps(w).click();
    const field = w.page.getByRole('textbox', { name: 'Open listen window' });
    await field.press('Shift');
    await field.press('Shift+KeyA');
    await expect.poll(() => registered(w)).toEqual([{ shortcutType: 'listen', accelerator: 'Shift+A' }]);
    await expect.poll(() => listenCaps(w).locator('[data-accelerator]').getAttribute('data-accelerator')).toBe('Shift+A');
    expect(await listenCaps(w).locator('kbd').allTextContents()).toEqual(['⇧', 'A']);
  });

  it.each([
    ['A alone', 'KeyA', '⚠️ Must start with a modifier (Cmd, Ctrl, Alt, Shift)'],
    ['a reserved combination', 'Control+KeyQ', '🚫 Reserved system shortcut'],
    ["another row's combination", 'Control+Shift+KeyI', '⚠️ Shortcut already in use'],
  ])('%s is refused with its text, and 1.5 s later the row takes its default again', async (_case, keys, text) => {
    const w = await shortcuts({}, true);
    // Page time stops once the window is drawn, so that the wait is measured however slow the machine.
    await listenCaps(w).waitFor();
    await w.page.clock.pauseAt(new Date('2026-01-05T09:10:00Z'));
    await listenCaps(w).click();
    await w.page.getByRole('textbox', { name: 'Open listen window' }).press(keys);
    await w.page.getByText(text).waitFor();
    await w.page.clock.runFor(1_400);
    expect(registered(w)).toEqual([]);
    await w.page.clock.runFor(200);
    await expect.poll(() => registered(w)).toEqual([{ shortcutType: 'listen', accelerator: 'CommandOrControl+Shift+L' }]);
  });

  it('a combination the system will not register puts the old one back and says so', async () => {
    const w = await shortcuts({ register_app_shortcut: { error: 'the X server refused the key grab' } });
    await listenCaps(w).click();
    await w.page.getByRole('textbox', { name: 'Open listen window' }).press('Control+Alt+KeyL');
    await w.page.getByText('Unable to register this shortcut. It may already be in use.').waitFor();
    expect(await listenCaps(w).locator('[data-accelerator]').getAttribute('data-accelerator')).toBe('Ctrl+Shift+L');
    const stored = JSON.parse((await w.page.evaluate(() => localStorage.getItem('vrix-app-settings')))!) as Record<string, unknown>;
    expect(stored.shortcutListen).toBe('CommandOrControl+Shift+L');
    expect(w.calls('save_settings').length).toBe(2);
  });

  it('Escape leaves a capture without changing anything, and only the next one closes the window', async () => {
    const w = await shortcuts();
    await listenCaps(w).click();
    await w.page.getByRole('textbox', { name: 'Open listen window' }).press('Escape');
    await expect.poll(() => w.page.getByRole('textbox', { name: 'Open listen window' }).count()).toBe(0);
    expect(registered(w)).toEqual([]);
    expect(w.calls('close_panel_window')).toEqual([]);
    await w.page.keyboard.press('Escape');
    await expect.poll(() => w.calls('close_panel_window').length).toBe(1);
  });

  it('on Linux the private-cursor row is absent and the help row shows Ctrl+/', async () => {
    const w = await shortcuts();
    await listenCaps(w).waitFor();
    expect(await w.page.getByText('Private cursor').count()).toBe(0);
    expect(await w.page.locator('[data-shortcut="help"] [data-accelerator]').getAttribute('data-accelerator')).toBe('Ctrl+/');
  });
});
