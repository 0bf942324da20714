// The logo drawn in text characters on a canvas: at most 30 frames a second, none while the page is
// hidden, one frame only when reduced motion is asked for.
import { useEffect, useRef, type CSSProperties, type MutableRefObject } from 'react';
import { frameCells, frameGeometry, revealAt, stepMotion, type AsciiLogoMode, type Motion } from './asciiLogoMath';

export interface AsciiLogoProps {
  mode?: AsciiLogoMode;
  level?: number;
  levelRef?: MutableRefObject<number>;
  anchor?: number;
  active?: boolean;
  dim?: boolean;
  size?: number;
  fill?: number;
  alwaysAnimate?: boolean;
  revealMs?: number;
  className?: string;
}

const FRAME_MS = 1000 / 30;
const FONT = 'ui-monospace, Menlo, monospace';

export function prefersReducedMotion(): boolean {
  try {
    return globalThis.matchMedia?.('(prefers-reduced-motion: reduce)').matches ?? false;
  } catch {
    return false;
  }
}

export function AsciiLogo({
  mode = 'thinking',
  level = 0,
  levelRef,
  anchor = 0.5,
  active = true,
  dim = false,
  size,
  fill,
  alwaysAnimate = false,
  revealMs,
  className,
}: AsciiLogoProps) {
  const canvasRef = useRef<HTMLCanvasElement>(null);
  const props = useRef({ mode, level, levelRef, anchor, fill: fill ?? (size ? 1.3 : 0.62), revealMs });
  props.current = { mode, level, levelRef, anchor, fill: fill ?? (size ? 1.3 : 0.62), revealMs };

  useEffect(() => {
    const canvas = canvasRef.current;
    if (!canvas || !active) return;
    const context = canvas.getContext('2d');
    if (!context) return;
    const once = !alwaysAnimate && prefersReducedMotion();
    const started = performance.now();
    let motion: Motion = { level: 0, anchor: props.current.anchor, shift: 0 };
    let last = -Infinity;
    let frame = 0;

    const draw = (now: number) => {
      const p = props.current;
      const rect = canvas.getBoundingClientRect();
      const ratio = globalThis.devicePixelRatio || 1;
      const width = Math.max(1, Math.round(rect.width * ratio));
      const height = Math.max(1, Math.round(rect.height * ratio));
      if (canvas.width !== width) canvas.width = width;
      if (canvas.height !== height) canvas.height = height;
      const t = (now - started) / 1000;
      const target = p.levelRef ? p.levelRef.current : p.level;
      motion = once ? { level: target, anchor: p.anchor, shift: 0 } : stepMotion(motion, { mode: p.mode, level: target, anchor: p.anchor, t });
      // Under reduced motion the one frame shows the whole logo.
      const reveal = once ? 1 : revealAt(now - started, p.revealMs);
      const g = frameGeometry(width, height, p.fill, motion.anchor, once ? 0 : t, p.mode, motion.level);
      context.clearRect(0, 0, width, height);
      context.fillStyle = getComputedStyle(canvas).color || '#fff';
      context.font = `${g.cells.fontPx}px ${FONT}`;
      context.textAlign = 'center';
      context.textBaseline = 'middle';
      for (const cell of frameCells(g, width, height, motion.shift, reveal)) {
        context.globalAlpha = cell.opacity;
        context.fillText(cell.ch, (cell.col + 0.5) * g.cells.width, (cell.row + 0.5) * g.cells.height);
      }
      context.globalAlpha = 1;
      canvas.dataset.frames = String(Number(canvas.dataset.frames ?? '0') + 1);
    };

    const tick = (now: number) => {
      frame = requestAnimationFrame(tick);
      if (document.hidden || now - last < FRAME_MS) return;
      last = now;
      draw(now);
    };

    if (once) draw(performance.now());
    else frame = requestAnimationFrame(tick);
    return () => cancelAnimationFrame(frame);
  }, [active, alwaysAnimate]);

  const style: CSSProperties = size ? { width: size, height: size } : { width: '100%', height: '100%' };
  if (dim) style.opacity = 0.12;
  return <canvas ref={canvasRef} className={className} style={style} aria-hidden="true" data-testid="ascii-logo" />;
}
