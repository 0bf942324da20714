// The pure logic of the main bar: accelerator texts, the record of the windows it opened, the order of
// private-cursor statuses, the dock-zone highlight and the notch payloads.
import { describe, expect, it } from 'vitest';
import { acceleratorSymbols, keyCapText } from '../../src/lib/accelerators';
import { applyDockZone } from '../../src/hooks/useDockZone';
import { cursorButtonShown, INITIAL_CURSOR_STATUS, nextCursorStatus } from '../../src/hooks/usePrivateCursorStatus';
import { applyVisibility, initialVisibility } from '../../src/hooks/useWindowVisibility';
import { initialToggles, stepToggles, type ToggleInput, type ToggleState } from '../../src/hooks/useWindowToggles';
import { notchMessageOf } from '../../src/components/layout/windows/NotchWindow';

describe('accelerator texts', () => {
  it.each([
    // accelerator, macOS cap, elsewhere cap, spelled on macOS
    ['', 'Not set', 'Not set', 'Not set'],
    ['CommandOrControl+Shift+L', '⌘⇧L', 'Ctrl+Shift+L', 'Cmd+Shift+L'],
    ['CommandOrControl+Shift+Up', '⌘⇧↑', 'Ctrl+Shift+↑', 'Cmd+Shift+↑'],
    ['CommandOrControl+Shift+Down', '⌘⇧↓', 'Ctrl+Shift+↓', 'Cmd+Shift+↓'],
    ['Escape', 'Esc', 'Esc', 'Esc'],
    ['Option+Space', '⌥␣', 'Alt+Space', 'Alt+Space'],
    ['Meta+K', '⌘K', 'Ctrl+K', 'Cmd+K'],
    ['Command+Control+Enter', '⌘⌃⏎', 'Cmd+Ctrl+Enter', 'Cmd+Ctrl+Enter'],
    ['CommandOrControl+/', '⌘/', 'Ctrl+/', 'Cmd+/'],
    ['Alt+Left', '⌥←', 'Alt+Left', 'Alt+Left'],
  ])('%j: %s on macOS, %s elsewhere', (accelerator, mac, other, spelled) => {
    expect(keyCapText(accelerator, true).text).toBe(mac);
    expect(keyCapText(accelerator, true).spelled).toBe(spelled);
    expect(keyCapText(accelerator, false)).toEqual({ text: other, spelled: other });
  });

  it('puts the caller\'s text on an unset shortcut', () => {
    expect(keyCapText('  ', true, 'Non défini').text).toBe('Non défini');
  });

  it.each([
    ['CommandOrControl+Shift+K', '⌘⇧K'],
    ['Control+Alt+P', '⌃⌥P'],
    ['Cmd+Option+Space', '⌘⌥Space'],
    ['', ''],
  ])('the button label shows %j as %j', (accelerator, label) => {
    expect(acceleratorSymbols(accelerator)).toBe(label);
  });
});

describe('the record of the bar', () => {
  const run = (inputs: ToggleInput[], from: ToggleState = initialToggles()) => {
    let state = from;
    const effects: string[] = [];
    for (const input of inputs) {
      const step = stepToggles(state, input);
      state = step.state;
      if (step.effect) effects.push(`${step.effect.action} ${step.effect.button}`);
    }
    return { record: state.record, effects, state };
  };
  const click = (button: 'listen' | 'input' | 'panel' | 'notes', now = 0): ToggleInput => ({ type: 'click', button, now });
  const seen = (window: unknown, visible: unknown): ToggleInput => ({ type: 'visibility', payload: { window, visible } });

  it.each(['listen', 'input', 'panel', 'notes'] as const)('%s opens, then closes', (button) => {
    const r = run([click(button, 0), click(button, 1000)]);
    expect(r.effects).toEqual([`open ${button}`, `close ${button}`]);
    expect(r.record[button]).toBe(false);
  });

  it('opening Listen clears Notes and Settings; Settings clears Notes; Notes clears Settings', () => {
    expect(run([click('notes', 0), click('listen', 10)]).record).toEqual({ listen: true, input: false, panel: false, notes: false });
    expect(run([click('panel', 0), click('input', 10)]).record).toEqual({ listen: false, input: true, panel: true, notes: false });
    expect(run([click('notes', 0), click('panel', 10)]).record).toEqual({ listen: false, input: false, panel: true, notes: false });
    expect(run([click('panel', 0), click('notes', 10)]).record).toEqual({ listen: false, input: false, panel: false, notes: true });
  });

  it('puts the record back when the command fails', () => {
    const before = run([click('input', 0), click('notes', 0)]);
    const after = stepToggles(before.state, click('listen', 500));
    expect(after.state.record.notes).toBe(false);
    const undone = stepToggles(after.state, { type: 'failed', previous: before.record });
    expect(undone.state.record).toEqual({ listen: false, input: true, panel: false, notes: true });
  });

  it.each([
    ['panel', 299, ['open panel']],
    ['panel', 300, ['open panel', 'close panel']],
    ['notes', 150, ['open notes']],
    ['notes', 301, ['open notes', 'close notes']],
  ] as const)('%s ignores a second click %i ms later when under 300 ms', (button, gap, effects) => {
    expect(run([click(button, 1000), click(button, 1000 + gap)]).effects).toEqual(effects);
  });

  it('guards Settings and Notes each by their own clicks, and Listen and Ask not at all', () => {
    expect(run([click('panel', 0), click('notes', 10), click('panel', 20)]).effects).toEqual(['open panel', 'open notes']);
    expect(run([click('listen', 0), click('listen', 1), click('input', 2), click('input', 3)]).effects).toEqual([
      'open listen',
      'close listen',
      'open input',
      'close input',
    ]);
  });

  it('follows windows shown and hidden elsewhere, so the next click does what the user sees', () => {
    const closedElsewhere = run([click('input', 0), seen('input', false), click('input', 1000)]);
    expect(closedElsewhere.effects).toEqual(['open input', 'open input']);
    const shownElsewhere = run([seen('listen', true), click('listen', 0)]);
    expect(shownElsewhere.effects).toEqual(['close listen']);
    expect(run([seen('panel', true), seen('notes', true)]).record).toEqual({ listen: false, input: false, panel: true, notes: true });
  });

  it.each([
    [{ visible: true }],
    [{ window: 'input', visible: 'true' }],
    [{ window: 7, visible: true }],
    [{ window: 'help', visible: true }],
    [null],
    ['input'],
  ])('a malformed or foreign visibility report %j changes nothing', (payload) => {
    const from = run([click('input', 0)]).state;
    expect(stepToggles(from, { type: 'visibility', payload }).state).toBe(from);
  });

  it('a close asked for by the window\'s own screen clears the flag and sends the close', () => {
    const r = run([click('notes', 0), { type: 'close', button: 'notes' }, { type: 'close', button: 'listen' }]);
    expect(r.effects).toEqual(['open notes', 'close notes', 'close listen']);
    expect(r.record.notes).toBe(false);
  });
});

describe('window visibility', () => {
  it('takes each window\'s report and ignores malformed ones', () => {
    let s = initialVisibility();
    s = applyVisibility(s, { window: 'vision', visible: true });
    s = applyVisibility(s, { window: 'listen', visible: true });
    s = applyVisibility(s, { window: 'listen', visible: 1 });
    s = applyVisibility(s, { window: 'main', visible: true });
    s = applyVisibility(s, { visible: false });
    expect(s).toEqual({ ...initialVisibility(), vision: true, listen: true });
  });
});

describe('private-cursor status', () => {
  const status = (revision: number, enabled = false, supported = true, error: string | null = null) => ({ supported, enabled, error, revision });

  it('takes a status of the same or a higher revision and ignores a lower one', () => {
    const shown = nextCursorStatus(INITIAL_CURSOR_STATUS, status(3, true));
    expect(shown).toEqual(status(3, true));
    expect(nextCursorStatus(shown, status(2, false))).toBe(shown);
    expect(nextCursorStatus(shown, status(3, false))).toEqual(status(3, false));
    expect(nextCursorStatus(shown, status(4, false, true, 'denied'))).toEqual(status(4, false, true, 'denied'));
  });

  it.each([[null], [{ supported: true, enabled: true }], [{ supported: 'yes', enabled: false, revision: 9, error: null }], [{ ...status(5), error: 3 }]])(
    'ignores the malformed status %j',
    (incoming) => {
      expect(nextCursorStatus(INITIAL_CURSOR_STATUS, incoming)).toBe(INITIAL_CURSOR_STATUS);
    },
  );

  it.each([
    [false, false, false],
    [true, false, true],
    [false, true, true],
    [true, true, true],
  ])('supported %s, enabled %s: button shown %s', (supported, enabled, shown) => {
    expect(cursorButtonShown(status(1, enabled, supported))).toBe(shown);
  });
});

describe('dock-zone highlight', () => {
  const none = { middle: false, right: false };
  it.each([
    ['listen', true, { middle: true, right: false }],
    ['input', true, { middle: true, right: false }],
    ['context', true, { middle: true, right: false }],
    ['notes', true, { middle: false, right: true }],
  ])('%s in the zone lights %j', (windowType, inZone, expected) => {
    expect(applyDockZone(none, { windowType, inZone, isDocked: inZone, dragEnded: false })).toEqual(expected);
  });

  it('leaving the zone clears its part, the end of a drag clears both, a malformed change nothing', () => {
    const both = { middle: true, right: true };
    expect(applyDockZone(both, { windowType: 'listen', inZone: false, isDocked: false, dragEnded: false })).toEqual({ middle: false, right: true });
    expect(applyDockZone(both, { windowType: 'notes', inZone: true, isDocked: true, dragEnded: true })).toEqual(none);
    expect(applyDockZone(both, { windowType: 'listen', inZone: 'no' })).toBe(both);
    expect(applyDockZone(both, null)).toBe(both);
  });
});

describe('notch payloads', () => {
  it.each([
    [{ message: 'Saved', notifType: 'success', durationMs: 3000 }, { message: 'Saved', type: 'success', durationMs: 3000 }],
    [{ message: 'x', notifType: 'shiny', durationMs: 1 }, { message: 'x', type: 'info', durationMs: 1 }],
    [{ message: '<b>x</b>', durationMs: 10 }, { message: '<b>x</b>', type: 'info', durationMs: 10 }],
    [{ message: 'x', notifType: 'info', durationMs: 0 }, null],
    [{ message: 'x', notifType: 'info', durationMs: -5 }, null],
    [{ message: 'x', notifType: 'info', durationMs: '300' }, null],
    [{ message: 'x', notifType: 'info' }, null],
    [{ notifType: 'info', durationMs: 10 }, null],
    [null, null],
  ])('%j → %j', (payload, expected) => {
    expect(notchMessageOf(payload)).toEqual(expected);
  });
});
