// The Ask window's height: it grows to fit, holds 580 px for the empty state, stays between 400 and
// 480 px while chatting, never shrinks by itself and ignores changes of 10 px or less.
import { describe, expect, it } from 'vitest';
import { autoHeight } from '../../src/components/features/chat/useAutoHeight';
import { chooseMonitor } from '../../src/components/features/chat/useScreenCapture';

describe('autoHeight', () => {
  const base = { titleBar: 32, inputSection: 120, content: 120, availableHeight: 1000, currentHeight: 300 };
  it.each([
    ['the empty state grows to 580', { empty: true }, 580],
    ['a short chat grows to 400', { empty: false }, 400],
    ['a long chat stops at 480', { empty: false, content: 2000 }, 480],
    ['a chat in between fits its content', { empty: false, content: 270 }, 462],
    ['a taller window keeps its height', { empty: false, currentHeight: 700 }, null],
    ['a change of 10 px or less is left', { empty: false, currentHeight: 392 }, null],
    ['a change of 11 px is made', { empty: false, currentHeight: 389 }, 400],
    ['a small screen: 85 % of its height', { empty: true, availableHeight: 500 }, 425],
    ['an unknown screen counts as 800', { empty: true, availableHeight: null }, 580],
  ] as const)('%s', (_name, change, expected) => {
    expect(autoHeight({ ...base, ...change })).toBe(expected);
  });
});

describe('chooseMonitor', () => {
  const m = (id: number) => ({ id, name: `S${id}`, width: 1920, height: 1080, primary: id === 1 });
  it.each([
    ['no display', [], null, null],
    ['one display is chosen by itself', [m(1)], null, 1],
    ['two displays and none chosen', [m(1), m(2)], null, null],
    ['the chosen one while listed', [m(1), m(2)], 2, 2],
    ['a chosen display that disappeared, two left', [m(1), m(3)], 2, null],
    ['a chosen display that disappeared, one left', [m(1)], 2, 1],
  ] as const)('%s', (_name, list, chosen, expected) => {
    expect(chooseMonitor(list, chosen)).toBe(expected);
  });
});
