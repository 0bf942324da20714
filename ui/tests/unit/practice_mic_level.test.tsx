// @vitest-environment jsdom
// The microphone level on the live view's status dot: how the heard peak decays and when the shown
// value moves, and when the dot is lit and grows with it.
import { render } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { stepMicLevel } from '../../src/components/practice/micLevel';
import { StatusPill } from '../../src/components/practice/PracticeLiveView';
import type { PracticeVoice } from '../../src/components/practice/usePracticeVoice';

describe('stepMicLevel', () => {
  it.each([
    ['a loud chunk shows at once, decayed by a tenth', { peak: 0.5, shown: 0 }, { peak: 0.45, shown: 0.45, changed: true }],
    ['a move of 0.01 is no redraw', { peak: 0.5, shown: 0.44 }, { peak: 0.45, shown: 0.44, changed: false }],
    ['a move of 0.05 is shown', { peak: 0.5, shown: 0.4 }, { peak: 0.45, shown: 0.45, changed: true }],
    ['below 0.02 reads as silence, shown even though the move is small', { peak: 0.022, shown: 0.021 }, { peak: 0.0198, shown: 0, changed: true }],
    ['silence stays silence without a redraw', { peak: 0.021, shown: 0 }, { peak: 0.0189, shown: 0, changed: false }],
  ])('%s', (_, from, to) => {
    const next = stepMicLevel(from);
    expect(next.peak).toBeCloseTo(to.peak, 9);
    expect(next.shown).toBeCloseTo(to.shown, 9);
    expect(next.changed).toBe(to.changed);
  });

  it('lets one loud chunk fade to silence in 38 frames with fewer redraws than frames', () => {
    let level = { peak: 1, shown: 0 };
    let redraws = 0;
    const shown: number[] = [];
    for (let frame = 1; frame <= 40; frame += 1) {
      const next = stepMicLevel(level);
      if (next.changed) redraws += 1;
      level = next;
      shown.push(next.shown);
    }
    expect(shown[36]).toBeGreaterThan(0);
    expect(shown[37]).toBe(0);
    expect(shown.slice(37)).toEqual([0, 0, 0]);
    expect(redraws).toBeLessThan(38);
    // Until the cut to silence, what is shown stays within 0.03 of what is heard.
    shown.forEach((v, i) => {
      const heard = 0.9 ** (i + 1);
      if (heard >= 0.02) expect(Math.abs(v - heard)).toBeLessThanOrEqual(0.03 + 1e-9);
    });
  });
});

function session(fields: Partial<PracticeVoice>): PracticeVoice {
  return { state: 'live', paused: false, phase: 'listening', micLevel: 0, userLive: false, userSince: null, togglePause: () => {}, stop: () => {}, ...fields } as PracticeVoice;
}

describe('the status dot', () => {
  it.each([
    ['listening live', {}, true, 'scale(1.6)'],
    ['paused', { paused: true }, false, ''],
    ['while the counterpart speaks', { phase: 'speaking' }, false, ''],
    ['reconnecting', { state: 'reconnecting' as const }, false, ''],
  ])('%s', (_, fields, lit, transform) => {
    const { container } = render(<StatusPill session={session({ micLevel: 0.5, ...fields })} />);
    const dot = container.querySelector('.practice-mic-dot') as HTMLElement;
    expect(dot.classList.contains('practice-mic-dot-on')).toBe(lit);
    expect(dot.style.transform).toBe(transform);
  });
});
