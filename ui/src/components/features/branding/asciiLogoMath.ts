// The arithmetic of the character-drawn logo: what each point of the 1024 x 1024 design looks like,
// how big the cells are, which character stands for a brightness, and how the motion evolves from
// one frame to the next. Kept free of the canvas so that it can be checked number by number.

export const DESIGN = 1024;
export const CENTRE = 512;
export const RING_RADIUS = 324;
export const RING_THICKNESS = 72;
export const BALL_RADIUS = 196;
export const BALL_X = 772;
export const RAMP = ' .:-=+*#%@';

export type AsciiLogoMode = 'thinking' | 'speaking' | 'listening' | 'idle';

export const clamp01 = (v: number) => Math.min(1, Math.max(0, v));

export function easeInOutQuad(x: number): number {
  const t = clamp01(x);
  return t < 0.5 ? 2 * t * t : 1 - (-2 * t + 2) ** 2 / 2;
}

// Brightness 0..1 of a design point: the lit ball first, then the ring's tube, else nothing.
export function brightness(x: number, y: number, shift = 0, thickness = RING_THICKNESS): number {
  const ballX = BALL_X + shift;
  const dx = (x - ballX) / BALL_RADIUS;
  const dy = (y - CENTRE) / BALL_RADIUS;
  if (dx * dx + dy * dy <= 1) {
    const dz = Math.sqrt(Math.max(0, 1 - dx * dx - dy * dy));
    return 0.55 + 0.45 * clamp01(-0.45 * dx - 0.55 * dy + 0.7 * dz);
  }
  const half = thickness / 2;
  const distance = Math.abs(Math.hypot(x - CENTRE, y - CENTRE) - RING_RADIUS);
  if (distance <= half) {
    const t = distance / half;
    return 0.8 - 0.3 * t * t;
  }
  return 0;
}

// How far a design point has appeared, 0..1, at reveal progress `reveal` (0..1): the ring draws
// itself around the circle, the ball comes last.
export function revealFactor(x: number, y: number, reveal: number, shift = 0): number {
  if (reveal >= 1) return 1;
  const d = Math.hypot(x - (BALL_X + shift), y - CENTRE);
  let u: number;
  if (d <= BALL_RADIUS) {
    u = 0.7 + (0.3 * d) / BALL_RADIUS;
  } else {
    const angle = Math.atan2(y - CENTRE, x - CENTRE);
    const a = (angle < 0 ? angle + 2 * Math.PI : angle) / (2 * Math.PI);
    u = 0.7 * a;
  }
  return clamp01((reveal * 1.22 - u) / 0.22);
}

export interface Cells {
  width: number; // cell width, px
  height: number; // cell height, px
  fontPx: number;
}

// The cells of a drawing `drawn` px across.
export function cellsFor(drawn: number): Cells {
  const width = Math.min(7, Math.max(3, Math.round(drawn / 30)));
  const height = Math.round((width * 12) / 7);
  return { width, height, fontPx: height - 1 };
}

// The character of a cell value (already scaled by the reveal).
export function characterFor(v: number): string {
  if (v < 0.05) return ' ';
  const index = Math.floor(clamp01(v) ** 0.8 * 9);
  return RAMP[Math.min(9, index)]!;
}

export interface Motion {
  level: number;
  anchor: number;
  shift: number;
}

export interface MotionInput {
  mode: AsciiLogoMode;
  level: number; // target 0..1
  anchor: number; // target
  t: number; // seconds since start
}

// The ball's target offset in design units.
export function shiftTarget(mode: AsciiLogoMode, t: number, level: number): number {
  switch (mode) {
    case 'thinking': {
      const cycle = 2.6;
      const phase = (((t % cycle) + cycle) % cycle) / cycle;
      const x = phase < 0.5 ? phase * 2 : 2 - phase * 2;
      return -520 * easeInOutQuad(x);
    }
    case 'speaking':
      return Math.sin(6 * t) * level * 22;
    case 'listening':
      return Math.sin(0.9 * t) * 8;
    default:
      return 0;
  }
}

export function breath(mode: AsciiLogoMode, t: number): number {
  return 0.012 * Math.sin((mode === 'idle' ? 1.1 : 1.7) * t);
}

// One frame's step of the followed values.
export function stepMotion(prev: Motion, input: MotionInput): Motion {
  const level = prev.level + (input.level - prev.level) * 0.3;
  const anchor = prev.anchor + (input.anchor - prev.anchor) * 0.12;
  const target = shiftTarget(input.mode, input.t, level);
  return { level, anchor, shift: prev.shift + (target - prev.shift) * 0.14 };
}

export function revealAt(elapsedMs: number, revealMs: number | undefined): number {
  if (!revealMs || revealMs <= 0) return 1;
  return easeInOutQuad(elapsedMs / revealMs);
}

export interface FrameGeometry {
  scale: number; // px per design unit
  thickness: number;
  originX: number; // canvas px of the design centre
  originY: number;
  cells: Cells;
}

export function frameGeometry(
  width: number,
  height: number,
  fill: number,
  anchor: number,
  t: number,
  mode: AsciiLogoMode,
  level: number,
): FrameGeometry {
  const drawn = Math.min(width, height) * fill;
  const speaking = mode === 'speaking';
  return {
    scale: (drawn / DESIGN) * (1 + breath(mode, t) + (speaking ? level * 0.09 : 0)),
    thickness: RING_THICKNESS * (1 + (speaking ? level * 0.5 : 0)),
    originX: width * anchor,
    originY: height / 2,
    cells: cellsFor(drawn),
  };
}

export interface DrawnCell {
  col: number;
  row: number;
  ch: string;
  opacity: number;
}

// The non-blank cells of one frame, visiting only those inside the logo's bounding box.
export function frameCells(g: FrameGeometry, width: number, height: number, shift: number, reveal: number): DrawnCell[] {
  const { width: cw, height: ch } = g.cells;
  const toDesign = (px: number, origin: number) => (px - origin) / g.scale + CENTRE;
  const left = g.originX + (CENTRE - RING_RADIUS - g.thickness / 2 - CENTRE) * g.scale;
  const right = g.originX + (Math.max(CENTRE + RING_RADIUS + g.thickness / 2, BALL_X + shift + BALL_RADIUS) - CENTRE) * g.scale;
  const top = g.originY - (RING_RADIUS + g.thickness / 2) * g.scale;
  const bottom = g.originY + (RING_RADIUS + g.thickness / 2) * g.scale;
  const c0 = Math.max(0, Math.floor(left / cw));
  const c1 = Math.min(Math.ceil(width / cw), Math.ceil(right / cw));
  const r0 = Math.max(0, Math.floor(top / ch));
  const r1 = Math.min(Math.ceil(height / ch), Math.ceil(bottom / ch));
  const out: DrawnCell[] = [];
  for (let row = r0; row < r1; row++) {
    for (let col = c0; col < c1; col++) {
      let sum = 0;
      let q = 0;
      for (const [sx, sy] of [
        [0.25, 0.25],
        [0.75, 0.25],
        [0.25, 0.75],
        [0.75, 0.75],
      ] as const) {
        const x = toDesign((col + sx) * cw, g.originX);
        const y = toDesign((row + sy) * ch, g.originY);
        sum += brightness(x, y, shift, g.thickness);
        q += revealFactor(x, y, reveal, shift);
      }
      q /= 4;
      const v = (sum / 4) * (0.25 + 0.75 * q);
      const chr = characterFor(v);
      if (chr !== ' ' && q > 0) out.push({ col, row, ch: chr, opacity: q });
    }
  }
  return out;
}
