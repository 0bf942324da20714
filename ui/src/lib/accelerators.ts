// How an accelerator text ("CommandOrControl+Shift+L") is shown: as the compact symbols of the
// private-cursor button's label, and as the key cap of the shortcut sheet.

const LABEL_SYMBOLS: Record<string, string> = {
  CommandOrControl: '⌘',
  Command: '⌘',
  Cmd: '⌘',
  Meta: '⌘',
  Control: '⌃',
  Ctrl: '⌃',
  Option: '⌥',
  Alt: '⌥',
  Shift: '⇧',
};

// The label form: modifiers as symbols, the "+" signs dropped ("CommandOrControl+Shift+K" → "⌘⇧K").
export function acceleratorSymbols(accelerator: string): string {
  return accelerator
    .split('+')
    .filter((part) => part !== '')
    .map((part) => LABEL_SYMBOLS[part] ?? part)
    .join('');
}

const MAC_SYMBOLS: Record<string, string> = {
  Cmd: '⌘',
  Ctrl: '⌃',
  Alt: '⌥',
  Shift: '⇧',
  Up: '↑',
  Down: '↓',
  Left: '←',
  Right: '→',
  Space: '␣',
  Enter: '⏎',
  Escape: 'Esc',
};

export interface KeyCapText {
  // What the cap shows.
  text: string;
  // The spelled-out form, the cap's accessible name.
  spelled: string;
}

// The spelled-out form of an accelerator on a platform ("Ctrl+Shift+L"), or null when it is unset.
export function spelledAccelerator(accelerator: string, isMac: boolean): string | null {
  if (accelerator.trim() === '') return null;
  const spelled = accelerator
    .split('+')
    .map((part) => {
      switch (part) {
        case 'CommandOrControl':
        case 'Meta':
          return isMac ? 'Cmd' : 'Ctrl';
        case 'Command':
          return 'Cmd';
        case 'Control':
          return 'Ctrl';
        case 'Option':
          return 'Alt';
        default:
          return part;
      }
    })
    .join('+');
  if (spelled === 'Escape') return 'Esc';
  return spelled.replace(/\+Up$/, '+↑').replace(/\+Down$/, '+↓');
}

// The shortcut sheet's cap: "Not set" (the caller's text) for an unset shortcut; on macOS the parts as
// symbols without separators ("⌘⇧L"); elsewhere the spelled-out form.
export function keyCapText(accelerator: string, isMac: boolean, notSet = 'Not set'): KeyCapText {
  const spelled = spelledAccelerator(accelerator, isMac);
  if (spelled === null) return { text: notSet, spelled: notSet };
  if (!isMac) return { text: spelled, spelled };
  // A "+" key itself would leave an empty part between two separators: keep it as the key.
  const parts = spelled.split(/\+(?!$)/);
  return { text: parts.map((p) => MAC_SYMBOLS[p] ?? p).join(''), spelled };
}
