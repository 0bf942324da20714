// The grip between the main content and the side panel: drag or arrow keys set the panel's share.
import { useRef, useState } from 'react';
import { clampPanelPercent, PANEL_KEY_STEP, panelPercentAt } from './sizing';

// `clamp` bounds the share (the Listen panel's by default); `label` and `hint` name the grip.
export function ListenResizeHandle({
  percent,
  onChange,
  rowRef,
  clamp = clampPanelPercent,
  label = 'Resize side panel',
  hint = 'Drag to resize side panel',
}: {
  percent: number;
  onChange: (p: number) => void;
  rowRef: React.RefObject<HTMLElement | null>;
  clamp?: (p: number) => number;
  label?: string;
  hint?: string;
}) {
  const start = useRef<number | null>(null);
  const [direction, setDirection] = useState<'left' | 'right' | null>(null);
  const move = (e: React.PointerEvent) => {
    if (start.current === null) return;
    const row = rowRef.current?.getBoundingClientRect();
    if (!row) return;
    const dx = e.clientX - start.current;
    if (Math.abs(dx) >= 2) setDirection(dx < 0 ? 'left' : 'right');
    onChange(clamp === clampPanelPercent ? panelPercentAt(e.clientX, row.right, row.width) : clamp(((row.right - e.clientX) / (row.width || 1)) * 100));
  };
  return (
    <button
      type="button"
      className="listen-resize-grip no-drag"
      aria-label={label}
      title={hint}
      onPointerDown={(e) => {
        start.current = e.clientX;
        e.currentTarget.setPointerCapture?.(e.pointerId);
      }}
      onPointerMove={move}
      onPointerUp={() => {
        start.current = null;
        setDirection(null);
      }}
      onKeyDown={(e) => {
        if (e.key === 'ArrowLeft') onChange(clamp(percent + PANEL_KEY_STEP));
        if (e.key === 'ArrowRight') onChange(clamp(percent - PANEL_KEY_STEP));
      }}
    >
      {direction === 'left' && <span aria-hidden="true">‹</span>}
      {direction === 'right' && <span aria-hidden="true">›</span>}
    </button>
  );
}
