// The head avatar's arithmetic: which glyphs make up the density ramp, the pose each state aims
// for, blinking, smoothing, the sizes of the off-screen scene and the frame budget.
export const GLYPH_CANDIDATES = " .`'-_:,;~^!i+=*><?|/\\()[]{}1lI%&$#@MW8B";
export const GLYPH_COUNT = 28;
export const CELL_W = 16;
export const CELL_H = 28;

// From the candidates' measured ink, the 28 glyphs of an even ramp: for each wanted ink the unused
// candidate closest to it, the first in candidate order on a tie.
export function selectGlyphs(inks: readonly number[], candidates: string = GLYPH_CANDIDATES): string[] {
  const chars = Array.from(candidates);
  const largest = Math.max(...inks);
  const used = new Set<number>();
  const chosen: string[] = [];
  for (let i = 0; i < GLYPH_COUNT; i += 1) {
    const wanted = (i / (GLYPH_COUNT - 1)) * largest;
    let best = -1;
    for (let k = 0; k < chars.length; k += 1) {
      if (used.has(k)) continue;
      if (best < 0 || Math.abs(inks[k]! - wanted) < Math.abs(inks[best]! - wanted)) best = k;
    }
    used.add(best);
    chosen.push(chars[best]!);
  }
  return chosen;
}

export interface Pose {
  yaw: number;
  pitch: number;
  roll: number;
  mouth: number;
  lookX: number;
  lookY: number;
  blink: number;
  light: number;
}

export const REST_POSE: Pose = { yaw: 0, pitch: 0, roll: 0, mouth: 0, lookX: 0, lookY: 0, blink: 0, light: -0.55 };

export type AvatarState = 'speaking' | 'thinking' | 'listening' | 'idle';

export function avatarState(state: unknown): AvatarState {
  return state === 'speaking' || state === 'thinking' || state === 'listening' ? state : 'idle';
}

// A 140 ms blink at the start of every period.
export function blink(t: number, period: number): number {
  const u = (t % period) / 0.14;
  return u > 0 && u < 1 ? Math.sin(u * Math.PI) : 0;
}

const clamp01 = (v: number) => Math.min(1, Math.max(0, v));

export function poseTarget(state: AvatarState, t: number, n: number): Pose {
  const s = Math.sin;
  switch (state) {
    case 'speaking':
      return {
        yaw: 0.05 * s(0.6 * t),
        pitch: 0.02 + 0.06 * n + 0.012 * s(5.1 * t),
        roll: 0.015 * s(0.45 * t),
        mouth: clamp01(1.1 * n ** 0.8 + (n > 0.08 ? 0.05 * s(9 * t) : 0)),
        lookX: 0,
        lookY: 0,
        blink: blink(t, 4.2),
        light: -0.55 + 0.25 * s(0.3 * t),
      };
    case 'thinking':
      return {
        yaw: 0.14 * s(0.5 * t),
        pitch: -0.05 + 0.02 * s(0.9 * t),
        roll: 0.04 * s(0.7 * t),
        mouth: 0,
        lookX: 0.5 * s(0.8 * t),
        lookY: 0.55,
        blink: blink(t, 5.6),
        light: -0.55 + 0.9 * t,
      };
    case 'listening':
      return {
        yaw: 0.04 * s(0.4 * t),
        pitch: 0.035 + 0.01 * s(0.8 * t),
        roll: 0.05 + 0.012 * s(0.5 * t),
        mouth: 0,
        lookX: 0.05 * s(0.5 * t),
        lookY: -0.05,
        blink: blink(t, 5),
        light: -0.55 + 0.15 * s(0.25 * t),
      };
    default:
      return {
        yaw: 0.07 * s(0.35 * t),
        pitch: 0.015 * s(0.5 * t),
        roll: 0,
        mouth: 0,
        lookX: 0.15 * s(0.3 * t),
        lookY: 0,
        blink: blink(t, 4.6),
        light: -0.55 + 0.2 * s(0.2 * t),
      };
  }
}

export const follow = (value: number, target: number, rate: number, dt: number) => value + (target - value) * (1 - Math.exp(-rate * dt));

export function smoothPose(pose: Pose, target: Pose, dt: number): Pose {
  return {
    yaw: follow(pose.yaw, target.yaw, 7, dt),
    pitch: follow(pose.pitch, target.pitch, 7, dt),
    roll: follow(pose.roll, target.roll, 7, dt),
    lookX: follow(pose.lookX, target.lookX, 10, dt),
    lookY: follow(pose.lookY, target.lookY, 10, dt),
    light: follow(pose.light, target.light, 3, dt),
    mouth: follow(pose.mouth, target.mouth, target.mouth > pose.mouth ? 32 : 14, dt),
    blink: target.blink,
  };
}

// The step of a frame: 1/60 s for the first, else the time since the last drawn one, at most 0.1 s.
export function frameStep(now: number, last: number | null): number {
  return last === null ? 1 / 60 : Math.min(0.1, Math.max(0, (now - last) / 1000));
}

const SOFTWARE = /swiftshader|llvmpipe|softpipe|software|basic render|warp/i;

export function isSoftwareRenderer(name: string | null | undefined): boolean {
  return typeof name === 'string' && SOFTWARE.test(name);
}

export const HEAD_CENTRE_Y = 1.86;
export const HEAD_HEIGHT = 4.22;

export interface AvatarSize {
  pixelRatio: number;
  cellsX: number;
  cellsY: number;
  targetW: number;
  targetH: number;
  aspect: number;
}

export function avatarSize(width: number, height: number, devicePixelRatio: number): AvatarSize {
  const w = Math.max(1, width);
  const h = Math.max(1, height);
  const cellsX = Math.ceil(w / 4);
  const cellsY = Math.ceil(h / 7);
  return {
    pixelRatio: Math.max(1, Math.min(devicePixelRatio || 1, 2, Math.sqrt(2_600_000 / (w * h)))),
    cellsX,
    cellsY,
    targetW: cellsX * 3,
    targetH: cellsY * 3,
    aspect: w / h,
  };
}

export function cameraDistance(): number {
  return HEAD_HEIGHT / 0.64 / 2 / Math.tan((12 * Math.PI) / 180);
}

// The frame budget: 60 fps first; slow averages move it to 30 fps, and from there give up.
export type BudgetVerdict = 'keep' | 'slower' | 'slow';

export class FrameBudget {
  budgetMs = 1000 / 60;
  private sum = 0;
  private count = 0;
  private last: number | null = null;

  // Whether a frame is due at `now` (less than the budget less 2 ms since the last drawn one: no).
  due(now: number): boolean {
    return this.last === null || now - this.last >= this.budgetMs - 2;
  }

  // A drawn frame at `now`.
  drawn(now: number): BudgetVerdict {
    const gap = this.last === null ? null : now - this.last;
    this.last = now;
    if (gap === null || gap > 250) return 'keep';
    this.sum += gap;
    this.count += 1;
    if (this.count < 90) return 'keep';
    const average = this.sum / this.count;
    this.sum = 0;
    this.count = 0;
    if (this.budgetMs < 20 && average > 28) {
      this.budgetMs = 1000 / 30;
      return 'slower';
    }
    if (this.budgetMs > 20 && average > 70) return 'slow';
    return 'keep';
  }

  lastDrawn(): number | null {
    return this.last;
  }
}

// The text colour of the canvas: the glyph colour, and whether the pass is inverted (dark ink).
export function inkOf(color: string | null | undefined): { rgb: [number, number, number]; invert: boolean } {
  const m = /rgba?\(\s*([\d.]+)[,\s]+([\d.]+)[,\s]+([\d.]+)/.exec(color ?? '');
  const rgb: [number, number, number] = m ? [Number(m[1]) / 255, Number(m[2]) / 255, Number(m[3]) / 255] : [0.07, 0.09, 0.15];
  return { rgb, invert: 0.299 * rgb[0] + 0.587 * rgb[1] + 0.114 * rgb[2] < 0.5 };
}
