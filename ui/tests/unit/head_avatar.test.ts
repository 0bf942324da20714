// The head avatar's arithmetic: the glyph ramp, poses, blinks, smoothing, sizes and the frame budget.
import { describe, expect, it } from 'vitest';
import {
  avatarSize,
  blink,
  cameraDistance,
  FrameBudget,
  frameStep,
  GLYPH_CANDIDATES,
  inkOf,
  isSoftwareRenderer,
  poseTarget,
  REST_POSE,
  selectGlyphs,
  smoothPose,
} from '../../src/components/practice/headAvatarMath';

describe('the glyph ramp', () => {
  it('picks for each wanted ink the closest unused candidate, the first on a tie', () => {
    // Candidate k inks k/39: an even ramp picks evenly spread candidates.
    const even = Array.from(GLYPH_CANDIDATES, (_, k) => k / 39);
    const glyphs = selectGlyphs(even);
    expect(glyphs).toHaveLength(28);
    expect(glyphs[0]).toBe(' ');
    expect(glyphs[27]).toBe('B');
    expect(new Set(glyphs).size).toBe(28);
    expect(selectGlyphs(even)).toEqual(glyphs);
    // Two candidates equally close: the earlier one.
    expect(selectGlyphs([0, 0.5, 0.5, 1, ...Array(36).fill(2)], GLYPH_CANDIDATES).slice(0, 2)).toEqual([' ', '.']);
    const ties = selectGlyphs([0.3, 0.3, 0, ...Array(37).fill(0.3)]);
    expect(ties[0]).toBe(GLYPH_CANDIDATES[2]);
    expect(ties[1]).toBe(' ');
  });
});

describe('poses', () => {
  it.each([
    [0, 0],
    [0.07, Math.sin(0.5 * Math.PI)],
    [0.14, 0],
    [4.2 + 0.035, Math.sin(0.25 * Math.PI)],
    [1, 0],
  ])('blink at %f s of a 4.2 s period is %f', (t, value) => expect(blink(t, 4.2)).toBeCloseTo(value, 6));

  it.each([
    ['speaking', 0, 0, { yaw: 0, pitch: 0.02, mouth: 0, light: -0.55 }],
    ['speaking', 0, 1, { pitch: 0.08, mouth: 1 }],
    ['speaking', 0.5, 0.05, { mouth: 1.1 * 0.05 ** 0.8 }],
    ['thinking', 1, 0, { lookY: 0.55, lookX: 0.5 * Math.sin(0.8), light: 0.35 }],
    ['listening', 0, 0, { roll: 0.05, pitch: 0.035, lookY: -0.05 }],
    ['idle', 0, 1, { mouth: 0, roll: 0, light: -0.55 }],
  ] as const)('%s at t=%f with level %f', (state, t, n, expected) => {
    const pose = poseTarget(state, t, n);
    for (const [k, v] of Object.entries(expected)) expect(pose[k as keyof typeof pose]).toBeCloseTo(v, 6);
  });

  it('opens the mouth fast and closes it slower; blink jumps; dt is bounded', () => {
    const open = smoothPose(REST_POSE, { ...REST_POSE, mouth: 1, blink: 1 }, 1 / 60);
    expect(open.mouth).toBeCloseTo(1 - Math.exp(-32 / 60), 6);
    expect(open.blink).toBe(1);
    const close = smoothPose({ ...REST_POSE, mouth: 1 }, REST_POSE, 1 / 60);
    expect(1 - close.mouth).toBeCloseTo(1 - Math.exp(-14 / 60), 6);
    const turned = smoothPose(REST_POSE, { ...REST_POSE, yaw: 1, lookX: 1, light: 0.45 }, 0.1);
    expect(turned.yaw).toBeCloseTo(1 - Math.exp(-0.7), 6);
    expect(turned.lookX).toBeCloseTo(1 - Math.exp(-1), 6);
    expect(turned.light).toBeCloseTo(-0.55 + (1 - Math.exp(-0.3)), 6);
    expect(frameStep(1000, null)).toBeCloseTo(1 / 60);
    expect(frameStep(1000, 984)).toBeCloseTo(0.016);
    expect(frameStep(5000, 1000)).toBe(0.1);
  });
});

describe('the renderer and its sizes', () => {
  it.each([
    ['Google SwiftShader', true],
    ['ANGLE (Google, Vulkan 1.3.0 (SwiftShader Device (Subzero)), SwiftShader driver)', true],
    ['llvmpipe (LLVM 15.0.6, 256 bits)', true],
    ['Microsoft Basic Render Driver', true],
    ['Mesa Intel(R) UHD Graphics 620', false],
    ['', false],
  ])('%j is a software renderer: %s', (name, soft) => expect(isSoftwareRenderer(name)).toBe(soft));

  it.each([
    [1040, 700, 2, { pixelRatio: Math.sqrt(2_600_000 / 728_000), cellsX: 260, cellsY: 100, targetW: 780, targetH: 300 }],
    [600, 400, 3, { pixelRatio: 2, cellsX: 150, cellsY: 58 }],
    [2000, 1500, 2, { pixelRatio: 1, cellsX: 500, cellsY: 215 }],
    [0, 0, 1, { pixelRatio: 1, cellsX: 1, cellsY: 1 }],
    [400, 300, 0.5, { pixelRatio: 1 }],
  ])('%i x %i at ratio %f', (w, h, dpr, expected) => expect(avatarSize(w, h, dpr)).toMatchObject(expected));

  it('frames the head from its height', () => expect(cameraDistance()).toBeCloseTo(4.22 / 0.64 / 2 / Math.tan(Math.PI / 15), 9));

  it.each([
    ['rgb(17, 17, 17)', true],
    ['rgb(240, 240, 240)', false],
    ['rgba(255, 255, 255, 0.8)', false],
    ['', true],
  ])('text colour %j inverts: %s', (color, invert) => expect(inkOf(color).invert).toBe(invert));
});

describe('the frame budget', () => {
  const run = (budget: FrameBudget, start: number, gap: number, frames: number) => {
    const verdicts = [];
    for (let i = 0; i < frames; i += 1) verdicts.push(budget.drawn(start + i * gap));
    return verdicts.filter((v) => v !== 'keep');
  };

  it('keeps 60 fps when frames are quick, slows to 30 after 90 slow ones, then gives up', () => {
    const quick = new FrameBudget();
    expect(run(quick, 0, 17, 200)).toEqual([]);
    expect(quick.budgetMs).toBeCloseTo(1000 / 60);
    const b = new FrameBudget();
    expect(run(b, 0, 30, 91)).toEqual(['slower']);
    expect(b.budgetMs).toBeCloseTo(1000 / 30);
    // At 30 fps a 60 ms average is still kept; 80 ms gives up.
    expect(run(b, 10_000, 60, 91)).toEqual([]);
    expect(run(b, 20_000, 80, 91)).toEqual(['slow']);
    // It never goes back to 60 fps.
    expect(run(b, 40_000, 10, 91)).toEqual([]);
    expect(b.budgetMs).toBeCloseTo(1000 / 30);
  });

  it('does not count gaps over 250 ms and is due only after the budget less 2 ms', () => {
    const b = new FrameBudget();
    expect(run(b, 0, 400, 200)).toEqual([]);
    b.drawn(100_000);
    expect(b.due(100_014)).toBe(false);
    expect(b.due(100_015)).toBe(true);
  });
});
