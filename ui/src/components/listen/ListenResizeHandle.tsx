// The grip between the main content and the side panel: drag or arrow keys set the panel's share.
import { useRef, useState } from 'react';
import { clampPanelPercent, PANEL_KEY_STEP, panelPercentAt } from './sizing';

const isRightToLeft = (el: Element) => getComputedStyle(el).direction === 'rtl';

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
    // Right to left, the panel sits at the row's left: measure from that edge, as in a mirror.
    const x = isRightToLeft(e.currentTarget) ? row.left + row.right - e.clientX : e.clientX;
    onChange(clamp === clampPanelPercent ? panelPercentAt(x, row.right, row.width) : clamp(((row.right - x) / (row.width || 1)) * 100));
  };
  return (
    <button
      type="button"
      className="listen-resize-grip no-drag"
      aria-label={label}
      data-tooltip={hint}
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
        // The arrow towards the panel's side widens it.
        const wider = isRightToLeft(e.currentTarget) ? 'ArrowRight' : 'ArrowLeft';
        const narrower = wider === 'ArrowLeft' ? 'ArrowRight' : 'ArrowLeft';
        if (e.key === wider) onChange(clamp(percent + PANEL_KEY_STEP));
        if (e.key === narrower) onChange(clamp(percent - PANEL_KEY_STEP));
      }}
    >
      {direction === 'left' && <span aria-hidden="true" dir="ltr">‹</span>}
      {direction === 'right' && <span aria-hidden="true" dir="ltr">›</span>}
    </button>
  );
}
