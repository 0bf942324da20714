// The logos' geometry and the arithmetic of the character-drawn logo.
import { describe, expect, it } from 'vitest';
import {
  BALL_X,
  brightness,
  cellsFor,
  CENTRE,
  characterFor,
  easeInOutQuad,
  frameCells,
  frameGeometry,
  revealFactor,
  RING_RADIUS,
  shiftTarget,
  stepMotion,
} from '../../src/components/features/branding/asciiLogoMath';
import { logoGeometry } from '../../src/components/features/branding/VrixLogo';

describe('brightness', () => {
  it('lights the ball brightest towards the upper left, between 0.55 and 1', () => {
    const centre = brightness(BALL_X, CENTRE);
    expect(centre).toBeCloseTo(0.55 + 0.45 * 0.7);
    expect(brightness(BALL_X - 100, CENTRE - 100)).toBeGreaterThan(brightness(BALL_X + 100, CENTRE + 100));
    for (const [x, y] of [[BALL_X + 195, CENTRE], [BALL_X, CENTRE - 195]]) {
      expect(brightness(x!, y!)).toBeGreaterThanOrEqual(0.55);
      expect(brightness(x!, y!)).toBeLessThanOrEqual(1);
    }
  });

  it('gives the ring 0.8 on its centre line, 0.5 at its edges, nothing outside', () => {
    const left = CENTRE - RING_RADIUS;
    expect(brightness(left, CENTRE)).toBeCloseTo(0.8);
    expect(brightness(left - 36, CENTRE)).toBeCloseTo(0.5);
    expect(brightness(left - 37, CENTRE)).toBe(0);
    expect(brightness(CENTRE, CENTRE)).toBe(0);
    expect(brightness(0, 0)).toBe(0);
  });

  it('moves the ball with the shift and widens the ring with the thickness', () => {
    expect(brightness(BALL_X - 250, CENTRE, -250)).toBeCloseTo(brightness(BALL_X, CENTRE));
    expect(brightness(CENTRE - RING_RADIUS - 50, CENTRE, 0, 144)).toBeGreaterThan(0);
  });
});

describe('reveal', () => {
  it('draws the ring around the circle before the ball, and everything at the end', () => {
    const bottom = [CENTRE, CENTRE + RING_RADIUS] as const; // a quarter turn
    const left = [CENTRE - RING_RADIUS, CENTRE] as const; // half a turn
    const top = [CENTRE, CENTRE - RING_RADIUS] as const; // three quarters
    const ball = [BALL_X, CENTRE] as const;
    const at = (p: readonly [number, number], r: number) => revealFactor(p[0], p[1], r);
    expect([at(bottom, 0.4), at(top, 0.4), at(ball, 0.4)]).toEqual([1, 0, 0]);
    expect(at(left, 0.4)).toBeGreaterThan(0);
    expect(at(left, 0.4)).toBeLessThan(1);
    expect(at(top, 0.7)).toBe(1);
    expect(at(ball, 0.7)).toBeLessThan(1);
    expect(at(ball, 0.5)).toBe(0);
    for (const p of [bottom, left, top, ball]) expect(at(p, 1)).toBe(1);
  });
});

describe('cells and characters', () => {
  it.each([
    [30, 3],
    [90, 3],
    [105, 4],
    [150, 5],
    [210, 7],
    [2000, 7],
  ])('a drawing %i px across has cells %i px wide', (drawn, width) => {
    const c = cellsFor(drawn);
    expect(c.width).toBe(width);
    expect(c.height).toBe(Math.round((width * 12) / 7));
    expect(c.fontPx).toBe(c.height - 1);
  });

  it.each([
    [0, ' '],
    [0.049, ' '],
    [0.05, ' '],
    [0.06, ' '],
    [0.1, '.'],
    [0.5, '+'],
    [0.99, '%'],
    [1, '@'],
    [7, '@'],
  ])('value %f draws %j', (v, ch) => {
    expect(characterFor(v)).toBe(ch);
  });
});

describe('motion', () => {
  it('eases in and out over 0..1', () => {
    expect([easeInOutQuad(0), easeInOutQuad(0.25), easeInOutQuad(0.5), easeInOutQuad(1)]).toEqual([0, 0.125, 0.5, 1]);
  });

  it('keeps the ball in place when idle and breathes by at most 1.2 %', () => {
    let m = { level: 0, anchor: 0.5, shift: 0 };
    for (let t = 0; t < 20; t += 1 / 30) {
      m = stepMotion(m, { mode: 'idle', level: 0, anchor: 0.5, t });
      expect(m.shift).toBe(0);
      const g = frameGeometry(1000, 1000, 1, 0.5, t, 'idle', 0);
      expect(Math.abs(g.scale / (1000 / 1024) - 1)).toBeLessThanOrEqual(0.012 + 1e-9);
    }
  });

  it('sends the ball 520 units left at the middle of the thinking cycle', () => {
    expect(shiftTarget('thinking', 0, 0)).toBeCloseTo(0);
    expect(shiftTarget('thinking', 1.3, 0)).toBeCloseTo(-520);
    expect(shiftTarget('thinking', 2.6, 0)).toBeCloseTo(0);
  });

  it('draws only inside the logo and leaves a reveal-0 frame blank', () => {
    const g = frameGeometry(300, 300, 0.62, 0.5, 0, 'idle', 0);
    const full = frameCells(g, 300, 300, 0, 1);
    expect(full.length).toBeGreaterThan(100);
    for (const c of full) {
      expect(c.col * g.cells.width).toBeGreaterThanOrEqual(0);
      expect(c.row * g.cells.height).toBeLessThan(300);
    }
    expect(frameCells(g, 300, 300, 0, 0)).toEqual([]);
  });
});

describe('VrixLogo geometry', () => {
  it('has the defaults: centre 17.5, ring radius 9.5, dot on the right 3 px in', () => {
    const g = logoGeometry({});
    expect(g.c).toBe(17.5);
    expect(g.r).toBe(9.5);
    expect(g.dotX).toBeCloseTo(17.5 + 6.5);
    expect(g.dotY).toBeCloseTo(17.5);
  });

  it.each([
    [{ keepRingMax: true }, 16.5],
    [{ size: 10, dot: 14 }, 0],
  ])('ring radius of %o is %f', (p, r) => {
    expect(logoGeometry(p).r).toBe(r);
  });

  it('puts the dot at the angle offset, and at the centre when sliding', () => {
    const g = logoGeometry({ angleOffsetDeg: 90, dotRadiusOffset: 2 });
    expect(g.dotX).toBeCloseTo(17.5 - 1 * 0); // cos 90° is 0
    expect(g.dotY).toBeCloseTo(17.5 + 11.5);
    const s = logoGeometry({ slide: true });
    expect([s.dotX, s.dotY, s.slideSpan]).toEqual([17.5, 17.5, 2.5 + 10]);
  });
});
