// How the Shortcuts tab reads a key press into an accelerator, and which accelerators it refuses.

export const MODIFIER_CODES: readonly string[] = ['MetaLeft', 'MetaRight', 'ControlLeft', 'ControlRight', 'AltLeft', 'AltRight', 'ShiftLeft', 'ShiftRight'];

// The combinations the system or the pages keep for themselves.
export const RESERVED_SHORTCUTS: readonly string[] = [
  'Cmd+R', 'Cmd+Shift+R', 'Cmd+Q', 'Cmd+W', 'Cmd+Tab', 'Cmd+Alt+Esc',
  'Ctrl+R', 'Ctrl+Shift+R', 'Ctrl+Q', 'Ctrl+W', 'Ctrl+Tab', 'Ctrl+Alt+Esc',
  'Cmd+Shift+Q', 'Cmd+Alt+Q', 'Cmd+Alt+W', 'Cmd+Alt+R', 'Cmd+Shift+W', 'Cmd+Shift+Tab', 'Cmd+Shift+Alt+Esc',
  'Ctrl+Shift+Q', 'Ctrl+Alt+Q', 'Ctrl+Alt+W', 'Ctrl+Alt+R', 'Ctrl+Shift+W', 'Ctrl+Shift+Tab', 'Ctrl+Shift+Alt+Esc',
  'Cmd+Space', 'Cmd+Option+Space', 'Cmd+Shift+Space',
  'Cmd+T', 'Ctrl+T', 'Cmd+Shift+T', 'Ctrl+Shift+T',
  'Cmd+Slash', 'Ctrl+Slash', 'Cmd+Shift+Slash', 'Ctrl+Shift+Slash',
];

const NAMED_KEYS: readonly string[] = ['Space', 'Enter', 'Tab', 'Escape', 'Backspace', 'Delete'];

// The key's name in an accelerator, from its `KeyboardEvent.code`.
export function keyName(code: string): string {
  if (/^Key[A-Z]$/.test(code)) return code.slice(3).toUpperCase();
  if (/^Digit[0-9]$/.test(code)) return code.slice(5);
  if (/^Arrow(Up|Down|Left|Right)$/.test(code)) return code.slice(5);
  if (NAMED_KEYS.includes(code)) return code;
  return code;
}

export interface HeldModifiers {
  meta: boolean;
  ctrl: boolean;
  alt: boolean;
  shift: boolean;
}

// The modifiers held (Cmd, Ctrl, Alt, Shift, in this order) and the key, joined by "+".
export function acceleratorOf(held: HeldModifiers, code: string): string {
  const parts: string[] = [];
  if (held.meta) parts.push('Cmd');
  if (held.ctrl) parts.push('Ctrl');
  if (held.alt) parts.push('Alt');
  if (held.shift) parts.push('Shift');
  parts.push(keyName(code));
  return parts.join('+');
}

const MODIFIER_WORDS: readonly string[] = ['Cmd', 'Ctrl', 'Alt', 'Shift', 'Meta', 'Command', 'Control', 'Option'];

// One spelling per combination on a platform, as it is registered: modifiers in a fixed order, then
// the key, so that "CommandOrControl+Shift+L", "Ctrl+Shift+L" and "Shift+Control+L" compare equal
// on Linux.
export function canonicalAccelerator(accelerator: string, isMac: boolean): string {
  const mods = new Set<string>();
  let key = '';
  for (const raw of accelerator.split('+')) {
    const part = raw.trim();
    if (!part) continue;
    const lower = part.toLowerCase();
    // Cmd is registered as CommandOrControl: the Control key off macOS.
    if (['commandorcontrol', 'cmdorctrl', 'cmd', 'command', 'meta'].includes(lower)) mods.add(isMac ? 'Cmd' : 'Ctrl');
    else if (lower === 'ctrl' || lower === 'control') mods.add('Ctrl');
    else if (lower === 'alt' || lower === 'option') mods.add('Alt');
    else if (lower === 'shift') mods.add('Shift');
    else key = lower === 'esc' ? 'Escape' : part.length === 1 ? part.toUpperCase() : part;
  }
  return [...['Cmd', 'Ctrl', 'Alt', 'Shift'].filter((m) => mods.has(m)), key].join('+');
}

// A shortcut's refusal: a key of the shortcuts_tab texts, or null when the value may be used.
export type ShortcutError = 'error_requires_modifier' | 'error_requires_primary_key' | 'error_system_reserved' | 'error_already_used';

export function validateShortcut(value: string, others: readonly string[], isMac: boolean): ShortcutError | null {
  if (value === '') return null;
  const parts = value.split('+');
  if (parts.length < 2 || !MODIFIER_WORDS.includes(parts[0]!)) return 'error_requires_modifier';
  if (MODIFIER_WORDS.includes(parts[parts.length - 1]!)) return 'error_requires_primary_key';
  const mine = canonicalAccelerator(value, isMac);
  if (RESERVED_SHORTCUTS.some((r) => canonicalAccelerator(r, isMac) === mine)) return 'error_system_reserved';
  if (others.some((o) => o !== '' && canonicalAccelerator(o, isMac) === mine)) return 'error_already_used';
  return null;
}

// The caps of an accelerator: each part as its symbol, with its spelled name.
const SYMBOLS: Record<string, string> = {
  Cmd: '⌘',
  Ctrl: '⌃',
  Alt: '⌥',
  Shift: '⇧',
  Space: '␣',
  Enter: '⏎',
  Tab: '⇥',
  Escape: '⎋',
  Backspace: '⌫',
  Delete: '⌦',
  Up: '↑',
  Down: '↓',
  Left: '←',
  Right: '→',
};

export function keyCaps(accelerator: string, isMac: boolean): { name: string; symbol: string }[] {
  if (accelerator.trim() === '') return [];
  return accelerator
    .split('+')
    .filter((p) => p !== '')
    .map((part) => {
      let name = part;
      if (part === 'CommandOrControl' || part === 'Meta') name = isMac ? 'Cmd' : 'Ctrl';
      else if (part === 'Command') name = 'Cmd';
      else if (part === 'Control') name = 'Ctrl';
      else if (part === 'Option') name = 'Alt';
      return { name, symbol: SYMBOLS[name] ?? name };
    });
}
