// The page shell in the built pages: each route's screen, which screen files each route loads, the
// context menu, a screen file that fails to load.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { openWindow, type Window } from '../support/harness';

const BASE = { cleanup_old_notes: { value: 0 }, save_settings: { value: null }, has_notch: { value: false } };

const SCREEN_FILES = ['AskWindow', 'ListenWindow', 'SettingsWindow', 'NotesWindow', 'PracticeWindow', 'HubBrightnessWindow', 'DetachedNoteWindow'];

// The screen files a page asked for.
function recordScreenFiles(page: Page, into: string[]): void {
  page.on('request', (r) => {
    const file = new URL(r.url()).pathname.split('/').pop() ?? '';
    const name = file.replace(/-[\w-]{8}\.js$/, '');
    if (SCREEN_FILES.includes(name)) into.push(name);
  });
}

const cardRoute = (w: Window) => w.page.locator('.vrix-pending-route').textContent();

describe('window router', () => {
  it.each([
    ['notch', 'notch', null],
    ['input', '.ask-window', 'AskWindow'],
    ['help', 'help', null],
    ['panel', 'settings', 'SettingsWindow'],
    ['notes', '.notes-window', 'NotesWindow'],
    ['practice', 'practice', 'PracticeWindow'],
    ['hubbrightness', 'hubbrightness', 'HubBrightnessWindow'],
    ['detached-note?noteId=n%201', '.detached-note', 'DetachedNoteWindow'],
    ['garbled%%', 'hub', null],
  ])('#/%s shows its screen and loads only its own screen file', async (route, shown, file) => {
    const files: string[] = [];
    const w = await openWindow({ route, replies: BASE, beforeLoad: async (page) => recordScreenFiles(page, files) });
    // The built screens (the bar in the main window and for any route no screen claims); the others
    // their card until they are built.
    if (shown.startsWith('.')) await w.page.locator(shown).waitFor({ state: 'attached' });
    else if (!shown.startsWith('/')) await w.page.locator(`[data-screen=${shown}]`).waitFor({ state: 'attached' });
    else {
      await expect.poll(() => cardRoute(w)).toBe(shown);
      expect(await w.page.locator('.vrix-pending-name').textContent()).toBe('Vrix');
    }
    expect(files).toEqual(file ? [file] : []);
    expect(w.errors).toEqual([]);
  });

  it.each([
    ['', '[data-screen="welcome"]'],
    ['auth', '[data-screen="sign-in"]'],
    ['permissions', '[data-screen="permissions"]'],
    ['whatsnew', '[data-screen="whats-new"]'],
  ])('#/%s shows its own screen and loads no screen file', async (route, selector) => {
    const files: string[] = [];
    const w = await openWindow({ route, replies: BASE, beforeLoad: async (page) => recordScreenFiles(page, files) });
    await w.page.waitForSelector(selector);
    expect(files).toEqual([]);
    expect(w.errors).toEqual([]);
  });

  it('#/listen shows the Listen screen and loads only its own screen file', async () => {
    const files: string[] = [];
    const w = await openWindow({ route: 'listen', replies: BASE, beforeLoad: async (page) => recordScreenFiles(page, files) });
    await w.page.locator('.listen-window').waitFor();
    expect(files).toEqual(['ListenWindow']);
    expect(await w.page.locator('.vrix-pending-card').count()).toBe(0);
    expect(w.errors).toEqual([]);
  });

  it('shows the error of a detached-note window without a note id, and loads no screen file', async () => {
    const files: string[] = [];
    // In French, the reference table's own words.
    const w = await openWindow({
      route: 'detached-note',
      replies: BASE,
      storage: { 'vrix-app-settings': JSON.stringify({ appLanguage: 'fr' }) },
      beforeLoad: async (page) => recordScreenFiles(page, files),
    });
    await expect.poll(() => w.page.locator('h1').textContent()).toBe('Erreur');
    expect(await w.page.locator('[role=alert] p').textContent()).toBe('ID de note manquant');
    expect(files).toEqual([]);
  });

  it('prevents the context menu in the capturing phase', async () => {
    const w = await openWindow({ route: 'listen', replies: BASE });
    await w.page.locator('.listen-card').waitFor();
    const prevented = await w.page.evaluate(() => {
      const target = document.querySelector('.listen-card')!;
      // A handler below the window that would stop the event on its way up must not matter.
      target.addEventListener('contextmenu', (e) => e.stopPropagation());
      const e = new MouseEvent('contextmenu', { bubbles: true, cancelable: true });
      target.dispatchEvent(e);
      return e.defaultPrevented;
    });
    expect(prevented).toBe(true);
  });
});

describe('page logging', () => {
  it('prints a failed note clean-up through the logger, its token redacted', async () => {
    const w = await openWindow({ replies: { ...BASE, cleanup_old_notes: { error: 'request refused: Authorization: Bearer abc.DEF_123' } } });
    await expect.poll(() => w.console.find((l) => l.includes('[useAppInit] Failed to cleanup old notes:'))).toBeTruthy();
    const line = w.console.find((l) => l.includes('[useAppInit] Failed to cleanup old notes:'))!;
    expect(line).toMatch(/^error: \[\d{4}-\d\d-\d\dT[\d:.]+Z\] ERROR: \[useAppInit\] Failed to cleanup old notes:/);
    expect(w.console.join('\n')).not.toContain('abc.DEF_123');
    expect(line).toContain('Bearer [REDACTED]');
  });
});

describe('docking drag', () => {
  const DRAG = { ...BASE, dock_drag_start: { value: null }, dock_drag_move: { value: null }, dock_drag_end: { value: null } };

  // The Listen window's own top bar is the drag area; its status control is marked no-drag.
  async function withBar(w: Window): Promise<void> {
    await w.page.locator('.listen-header.draggable-area').waitFor();
    await w.page.evaluate(() => {
      const w = window as unknown as { __downs: number[][] };
      w.__downs = [];
      window.addEventListener('pointerdown', (e) => w.__downs.push([e.screenX, e.screenY, e.defaultPrevented ? 1 : 0]), { capture: true });
    });
  }

  const dockCalls = (w: Window) => w.calls().filter((c) => c.command.startsWith('dock_drag_'));

  it('sends the start in physical pixels, one move per frame and the end', async () => {
    const w = await openWindow({ route: 'listen', clock: true, deviceScaleFactor: 2, replies: DRAG });
    await withBar(w);
    // Frames only when the test says.
    await w.page.clock.pauseAt(new Date('2026-01-05T09:01:00Z'));
    await w.page.mouse.move(50, 20);
    await w.page.mouse.down();
    await expect.poll(() => dockCalls(w).length).toBe(1);
    const [screenX, screenY] = (await w.page.evaluate(() => (window as unknown as { __downs: number[][] }).__downs))[0]!;
    expect(dockCalls(w)[0]).toMatchObject({ command: 'dock_drag_start', args: { window: 'listen', mouseX: screenX! * 2, mouseY: screenY! * 2 } });
    for (let i = 1; i <= 10; i++) await w.page.mouse.move(50 + i, 20 + i);
    expect(dockCalls(w)).toHaveLength(1);
    await w.page.clock.runFor(20);
    await expect.poll(() => dockCalls(w).length).toBe(2);
    expect(dockCalls(w)[1]).toMatchObject({ command: 'dock_drag_move', args: { window: 'listen', mouseX: (screenX! + 10) * 2, mouseY: (screenY! + 10) * 2 } });
    await w.page.mouse.move(90, 35);
    await w.page.mouse.up();
    await w.page.clock.runFor(20);
    await expect.poll(() => dockCalls(w).at(-1)?.command).toBe('dock_drag_end');
    // The pending move of the released drag was dropped.
    expect(dockCalls(w).map((c) => c.command)).toEqual(['dock_drag_start', 'dock_drag_move', 'dock_drag_end']);
    expect(dockCalls(w)[2]!.args).toEqual({ window: 'listen' });
  });

  it('does nothing from a no-drag element, outside the bar or with another button', async () => {
    const w = await openWindow({ route: 'listen', replies: DRAG });
    await withBar(w);
    const control = (await w.page.locator('.listen-status-control').boundingBox())!;
    await w.page.mouse.click(control.x + control.width / 2, control.y + control.height / 2);
    await w.page.mouse.click(50, 200);
    await w.page.mouse.click(50, 20, { button: 'right' });
    await w.page.mouse.move(60, 25);
    await w.page.waitForTimeout(100);
    expect(dockCalls(w)).toEqual([]);
  });

  it('logs a failed start and still ends the drag', async () => {
    const w = await openWindow({ route: 'input', replies: { ...DRAG, dock_drag_start: { error: 'window not found' } } });
    await w.page.locator('.ask-window').waitFor();
    await w.page.evaluate(() => {
      const bar = document.createElement('div');
      bar.className = 'draggable-area';
      bar.style.cssText = 'position:fixed;left:0;top:0;width:400px;height:40px;z-index:10';
      document.body.append(bar);
    });
    await w.page.mouse.move(50, 20);
    await w.page.mouse.down();
    await w.page.mouse.up();
    await expect.poll(() => w.console.some((l) => l.includes('❌ Failed to start window dock drag:') && l.includes('window not found'))).toBe(true);
    // The end goes out once the refused start has settled, which may come after the log line.
    await expect
      .poll(() => dockCalls(w).map((c) => [c.command, c.args.window]))
      .toEqual([
        ['dock_drag_start', 'input'],
        ['dock_drag_end', 'input'],
      ]);
  });
});

describe('a screen that fails', () => {
  it('shows the inner error screen and a critical error toast that stays when its file throws on load', async () => {
    const w = await openWindow({
      route: 'notes',
      clock: true,
      replies: BASE,
      beforeLoad: async (page) => {
        await page.route(/\/assets\/NotesWindow-[\w-]+\.js$/, (route) =>
          route.fulfill({ contentType: 'text/javascript', body: 'throw new Error("notes module failed with Bearer abc.def");' }),
        );
      },
    });
    await expect.poll(() => w.page.locator('.vrix-error-skull').count()).toBe(1);
    expect(await w.page.locator('h1').textContent()).toBe("Oops! Quelque chose s'est mal passé");
    const toast = w.page.locator('.vrix-error-toast');
    await expect.poll(() => toast.getAttribute('data-severity')).toBe('critical');
    expect(await toast.locator('h2').textContent()).toBe('Unknown Error');
    expect(await toast.locator('button').textContent()).toBe('Recharger');
    await w.page.clock.runFor(10_000);
    expect(await toast.count()).toBe(1);
    expect(await toast.getAttribute('data-state')).toBe('shown');
    const text = await w.page.locator('body').textContent();
    expect(text).toContain('Bearer [REDACTED]');
    expect(text).not.toContain('abc.def');
    expect(w.console.some((l) => l.includes('Critical error reported:'))).toBe(true);
    // Nothing printed the failure unredacted either (the framework's own report included).
    expect(w.console.filter((l) => l.includes('abc.def'))).toEqual([]);
  });
});

describe('toast placement', () => {
  it.each([
    ['en', 'right'],
    ['ar', 'left'],
  ])('in %s the stack sits in the bottom %s corner, each toast at most min(24rem, width - 2rem) wide', async (language, side) => {
    const w = await openWindow({ route: 'help', replies: BASE, storage: { 'vrix-app-settings': JSON.stringify({ appLanguage: language }) } });
    await w.page.locator('[data-screen=help]').waitFor();
    const box = await w.page.evaluate(() => {
      const stack = document.createElement('div');
      stack.className = 'vrix-toast-stack';
      const toast = document.createElement('div');
      toast.className = 'vrix-toast';
      toast.textContent = 'x'.repeat(400);
      stack.append(toast);
      document.body.append(stack);
      const r = toast.getBoundingClientRect();
      return { left: r.left, right: innerWidth - r.right, bottom: innerHeight - r.bottom, width: r.width, rem: parseFloat(getComputedStyle(document.documentElement).fontSize) };
    });
    const edge = side === 'right' ? box.right : box.left;
    expect(edge).toBeCloseTo(box.rem, 0);
    expect(box.bottom).toBeCloseTo(box.rem, 0);
    expect(box.width).toBeCloseTo(24 * box.rem, 0);
  });
});
