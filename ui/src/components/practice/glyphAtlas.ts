// The glyph atlas of the head avatar: the 28 glyphs of the density ramp, each in a 16 x 28 cell,
// side by side on one canvas, emptiest first.
import { CELL_H, CELL_W, GLYPH_CANDIDATES, GLYPH_COUNT, selectGlyphs } from './headAvatarMath';

const FONT = `600 ${Math.round(CELL_H * 0.82)}px ui-monospace, SFMono-Regular, Menlo, monospace`;

function drawGlyph(ctx: CanvasRenderingContext2D, glyph: string, x: number): void {
  ctx.fillStyle = '#fff';
  ctx.font = FONT;
  ctx.textAlign = 'center';
  ctx.textBaseline = 'middle';
  ctx.fillText(glyph, x + CELL_W / 2, 15);
}

// How much of its cell each candidate inks (0..1).
export function measureInks(candidates: string = GLYPH_CANDIDATES): number[] {
  const canvas = document.createElement('canvas');
  canvas.width = CELL_W;
  canvas.height = CELL_H;
  const ctx = canvas.getContext('2d', { willReadFrequently: true });
  if (!ctx) throw new Error('no 2D canvas');
  return Array.from(candidates).map((glyph) => {
    ctx.clearRect(0, 0, CELL_W, CELL_H);
    drawGlyph(ctx, glyph, 0);
    const data = ctx.getImageData(0, 0, CELL_W, CELL_H).data;
    let sum = 0;
    for (let i = 3; i < data.length; i += 4) sum += data[i]!;
    return sum / (255 * CELL_W * CELL_H);
  });
}

export function buildGlyphAtlas(): { canvas: HTMLCanvasElement; glyphs: string[] } {
  const glyphs = selectGlyphs(measureInks());
  const canvas = document.createElement('canvas');
  canvas.width = CELL_W * GLYPH_COUNT;
  canvas.height = CELL_H;
  const ctx = canvas.getContext('2d');
  if (!ctx) throw new Error('no 2D canvas');
  glyphs.forEach((g, i) => drawGlyph(ctx, g, i * CELL_W));
  return { canvas, glyphs };
}
