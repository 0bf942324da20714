// The window's corner grip: dragging it sizes the window live within the given bounds. The first
// real movement tells the page that the user took over the window's size.
import { useEffect, useRef } from 'react';
import { currentWindow } from '../../bridge/window';
import { useLocale } from '../../i18n';

export interface ResizeBounds {
  minWidth: number;
  maxWidth: number;
  minHeight: number;
  maxHeight: number;
}

export const MANUAL_RESIZE_THRESHOLD_PX = 3;

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

export function ResizeHandle({ bounds, onManualResizeStart, title }: { bounds: ResizeBounds; onManualResizeStart?: () => void; title?: string }) {
  const { t } = useLocale();
  const label = title ?? t('common', 'resize', 'Redimensionner');
  const drag = useRef<{ x: number; y: number; width: number; height: number; reported: boolean } | null>(null);
  const frame = useRef<number | null>(null);
  const pending = useRef<{ width: number; height: number } | null>(null);

  useEffect(() => () => {
    if (frame.current !== null) cancelAnimationFrame(frame.current);
  }, []);

  const onPointerDown = async (e: React.PointerEvent<HTMLButtonElement>) => {
    if (e.button !== 0) return;
    e.preventDefault();
    const { screenX: x, screenY: y, pointerId } = e;
    const target = e.currentTarget;
    try {
      target.setPointerCapture?.(pointerId);
    } catch {
      // Capture is a convenience; movement still arrives while the pointer stays over the grip.
    }
    try {
      const [size, scale] = await Promise.all([currentWindow.innerSize(), currentWindow.scaleFactor()]);
      const s = scale > 0 ? scale : 1;
      drag.current = { x, y, width: size.width / s, height: size.height / s, reported: false };
    } catch (err) {
      console.error('Failed to start manual resize:', err);
    }
  };

  const onPointerMove = (e: React.PointerEvent<HTMLButtonElement>) => {
    const d = drag.current;
    if (!d) return;
    const dx = e.screenX - d.x;
    const dy = e.screenY - d.y;
    if (!d.reported && Math.hypot(dx, dy) >= MANUAL_RESIZE_THRESHOLD_PX) {
      d.reported = true;
      onManualResizeStart?.();
    }
    pending.current = { width: clamp(d.width + dx, bounds.minWidth, bounds.maxWidth), height: clamp(d.height + dy, bounds.minHeight, bounds.maxHeight) };
    if (frame.current !== null) return;
    frame.current = requestAnimationFrame(() => {
      frame.current = null;
      const size = pending.current;
      if (!size) return;
      currentWindow.setSize(Math.round(size.width), Math.round(size.height), 'logical').catch((err) => console.error('Failed to live-resize window:', err));
    });
  };

  const end = () => {
    drag.current = null;
  };

  return (
    <button
      type="button"
      className="resize-handle no-drag"
      data-tooltip={label}
      aria-label={label}
      onPointerDown={onPointerDown}
      onPointerMove={onPointerMove}
      onPointerUp={end}
      onPointerCancel={end}
    />
  );
}
