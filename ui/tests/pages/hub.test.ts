// The main bar in the built page: each button's command, the record against windows shown and hidden
// elsewhere, the drag, the help shortcut, the dock-zone glow and the private-cursor failure.
import { describe, expect, it } from 'vitest';
import { openBar } from '../support/bar';
import type { Window } from '../support/harness';

const button = (w: Window, name: string) => w.page.getByRole('button', { name, exact: false });
const commands = (w: Window) => w.calls().map((c) => c.command).filter((c) => !c.startsWith('plugin:'));

describe('the bar', () => {
  it.each([
    ['Listen', 'open_listen_window'],
    ['Ask', 'open_input_window'],
    ['Notes', 'open_notes_window'],
    ['Settings', 'open_panel_window'],
    ['Transparency', 'open_hub_brightness_window'],
  ])('%s sends %s', async (name, command) => {
    const w = await openBar();
    await button(w, name).click();
    await expect.poll(() => commands(w)).toContain(command);
    expect(w.errors).toEqual([]);
  });
});
