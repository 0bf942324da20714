// The pages' one tooltip layer, on the bar (a window hardly taller than its buttons): a tooltip
// shows once the pointer rests on its element, stays inside the window, and goes with its element.
import { describe, expect, it } from 'vitest';
import { openBar } from '../support/bar';
import type { Window } from '../support/harness';

const ENABLE = 'Enable private cursor';
const status = (supported: boolean, enabled: boolean, revision: number) => ({ supported, enabled, error: null, revision });

async function barWithCursor(): Promise<Window> {
  const w = await openBar({ clock: true, replies: { get_cursor_private_status: { value: status(true, false, 1) } } });
  await w.page.getByRole('button', { name: ENABLE }).waitFor();
  await w.page.clock.pauseAt(new Date('2026-01-05T10:00:00Z'));
  return w;
}

const tooltip = (w: Window) => w.page.getByRole('tooltip');

// Rests the pointer on the private-cursor button until its tooltip shows.
async function hoverCursorButton(w: Window): Promise<void> {
  await w.page.getByRole('button', { name: ENABLE }).hover();
  await w.page.clock.runFor(300);
  expect(await tooltip(w).isVisible()).toBe(false);
  await w.page.clock.runFor(300);
  await expect.poll(() => tooltip(w).textContent()).toContain(ENABLE);
}

describe('tooltips', () => {
  it('show after the pointer rests, inside the window, described by the element', async () => {
    const w = await barWithCursor();
    await hoverCursorButton(w);
    const box = await tooltip(w).boundingBox();
    expect(box).not.toBeNull();
    expect(box!.x).toBeGreaterThanOrEqual(0);
    expect(box!.y).toBeGreaterThanOrEqual(0);
    expect(box!.x + box!.width).toBeLessThanOrEqual(420);
    expect(box!.y + box!.height).toBeLessThanOrEqual(58);
    expect(await w.page.getByRole('button', { name: ENABLE }).getAttribute('aria-describedby')).toBe(await tooltip(w).getAttribute('id'));
    // Moving to another element drops the first tooltip before the next one shows.
    await w.page.getByRole('button', { name: 'Notes' }).hover();
    await expect.poll(() => tooltip(w).isVisible()).toBe(false);
    await w.page.clock.runFor(600);
    await expect.poll(() => tooltip(w).textContent()).toBe('Notes');
  });

  it.each<[string, (w: Window) => Promise<unknown>]>([
    ['its element goes', (w) => w.desktop.fire('cursor-private:changed', status(false, false, 2))],
    ['its text changes', (w) => w.desktop.fire('cursor-private:changed', status(true, true, 2))],
    ['the pointer is pressed', (w) => w.page.mouse.down().then(() => w.page.mouse.up())],
    ['a key is pressed', (w) => w.page.keyboard.press('Shift')],
    ['the pointer leaves', (w) => w.page.mouse.move(2, 2)],
    ['the window loses focus', (w) => w.page.evaluate(() => window.dispatchEvent(new Event('blur')))],
  ])('goes when %s', async (_, act) => {
    const w = await barWithCursor();
    await hoverCursorButton(w);
    await act(w);
    await expect.poll(() => tooltip(w).isVisible()).toBe(false);
    // And it does not come back by itself.
    await w.page.clock.runFor(1_000);
    expect(await tooltip(w).isVisible()).toBe(false);
  });

  it('no element of the bar leaves a tooltip to the browser', async () => {
    const w = await barWithCursor();
    expect(await w.page.locator('[title]').count()).toBe(0);
    expect(await w.page.locator('[data-tooltip]').count()).toBeGreaterThan(3);
  });
});
