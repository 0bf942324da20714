// Reading key presses into accelerators, and the four refusals.
import { describe, expect, it } from 'vitest';
import { acceleratorOf, canonicalAccelerator, keyCaps, keyName, RESERVED_SHORTCUTS, validateShortcut } from '../../src/components/settings/shortcutCapture';

const none = { meta: false, ctrl: false, alt: false, shift: false };

describe('key presses', () => {
  it.each([
    ['KeyA', 'A'],
    ['Digit7', '7'],
    ['ArrowUp', 'Up'],
    ['ArrowLeft', 'Left'],
    ['Space', 'Space'],
    ['Backspace', 'Backspace'],
    ['Slash', 'Slash'],
    ['F5', 'F5'],
    ['Numpad1', 'Numpad1'],
  ])('code %s is the key %s', (code, name) => expect(keyName(code)).toBe(name));

  it('joins the held modifiers in the order Cmd, Ctrl, Alt, Shift, then the key', () => {
    expect(acceleratorOf({ ...none, shift: true }, 'KeyA')).toBe('Shift+A');
    expect(acceleratorOf({ meta: true, ctrl: true, alt: true, shift: true }, 'KeyL')).toBe('Cmd+Ctrl+Alt+Shift+L');
    expect(acceleratorOf(none, 'KeyA')).toBe('A');
  });
});

describe('validation', () => {
  const others = ['CommandOrControl+Shift+L', 'CommandOrControl+Shift+I', ''];
  it.each([
    ['', false, null],
    ['A', false, 'error_requires_modifier'],
    ['Hyper+A', false, 'error_requires_modifier'],
    ['Ctrl+Shift', false, 'error_requires_primary_key'],
    ['Cmd+Q', true, 'error_system_reserved'],
    ['Ctrl+Q', false, 'error_system_reserved'],
    ['Ctrl+Alt+Escape', false, 'error_system_reserved'],
    ['Cmd+Alt+Space', true, 'error_system_reserved'],
    ['Ctrl+Shift+L', false, 'error_already_used'],
    ['Cmd+Shift+L', true, 'error_already_used'],
    ['Shift+Ctrl+I', false, 'error_already_used'],
    ['Ctrl+Alt+L', false, null],
    ['Shift+A', false, null],
  ])('%s (macOS %s) → %s', (value, isMac, error) => {
    expect(validateShortcut(value, others, isMac)).toBe(error);
  });

  it('holds 37 reserved combinations, each refused on its platform', () => {
    expect(RESERVED_SHORTCUTS).toHaveLength(37);
    for (const r of RESERVED_SHORTCUTS) expect(validateShortcut(r.replace('Esc', 'Escape'), [], r.startsWith('Cmd'))).toBe('error_system_reserved');
  });

  it('spells an accelerator as it is registered on each platform', () => {
    expect(canonicalAccelerator('CommandOrControl+Shift+L', false)).toBe('Ctrl+Shift+L');
    expect(canonicalAccelerator('Shift+Control+l', false)).toBe('Ctrl+Shift+L');
    expect(canonicalAccelerator('CommandOrControl+Shift+L', true)).toBe('Cmd+Shift+L');
  });
});

describe('key caps', () => {
  it.each([
    ['CommandOrControl+Shift+Up', false, ['Ctrl', 'Shift', 'Up'], ['⌃', '⇧', '↑']],
    ['CommandOrControl+Shift+Up', true, ['Cmd', 'Shift', 'Up'], ['⌘', '⇧', '↑']],
    ['Option+Control+Space', true, ['Alt', 'Ctrl', 'Space'], ['⌥', '⌃', '␣']],
    ['Ctrl+Alt+Escape', false, ['Ctrl', 'Alt', 'Escape'], ['⌃', '⌥', '⎋']],
    ['', false, [], []],
  ])('%s on macOS %s', (accelerator, isMac, names, symbols) => {
    const caps = keyCaps(accelerator, isMac);
    expect(caps.map((c) => c.name)).toEqual(names);
    expect(caps.map((c) => c.symbol)).toEqual(symbols);
  });
});
