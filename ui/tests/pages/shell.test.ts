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
    ['', '/', null],
    ['notch', '/notch', null],
    ['input', '/input', 'AskWindow'],
    ['listen', '/listen', 'ListenWindow'],
    ['help', '/help', null],
    ['panel', '/panel', 'SettingsWindow'],
    ['notes', '/notes', 'NotesWindow'],
    ['practice', '/practice', 'PracticeWindow'],
    ['hubbrightness', '/hubbrightness', 'HubBrightnessWindow'],
    ['auth', '/auth', null],
    ['permissions', '/permissions', null],
    ['update', '/update', null],
    ['whatsnew', '/whatsnew', null],
    ['detached-note?noteId=n%201', '/detached-note?noteId=n%201', 'DetachedNoteWindow'],
    ['garbled%%', '/garbled%%', null],
  ])('#/%s shows its screen and loads only its own screen file', async (route, shown, file) => {
    const files: string[] = [];
    const w = await openWindow({ route, replies: BASE, beforeLoad: async (page) => recordScreenFiles(page, files) });
    await expect.poll(() => cardRoute(w)).toBe(shown);
    expect(files).toEqual(file ? [file] : []);
    expect(await w.page.locator('.vrix-pending-name').textContent()).toBe('Vrix');
    expect(w.errors).toEqual([]);
  });

  it('shows the error of a detached-note window without a note id, and loads no screen file', async () => {
    const files: string[] = [];
    const w = await openWindow({ route: 'detached-note', replies: BASE, beforeLoad: async (page) => recordScreenFiles(page, files) });
    await expect.poll(() => w.page.locator('h1').textContent()).toBe('Erreur');
    expect(await w.page.locator('[role=alert] p').textContent()).toBe('ID de note manquant');
    expect(files).toEqual([]);
  });

  it('prevents the context menu in the capturing phase', async () => {
    const w = await openWindow({ route: 'listen', replies: BASE });
    await expect.poll(() => cardRoute(w)).toBe('/listen');
    const prevented = await w.page.evaluate(() => {
      const target = document.querySelector('.vrix-pending-card')!;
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
