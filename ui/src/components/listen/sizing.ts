// The Listen window's height rules and its side panel's width.

export const HEIGHT_CEILING_MAX = 800;
export const HEIGHT_FLOOR_MAX = 520;
export const CONTEXT_PANEL_HEIGHT_MAX = 720;
export const HEIGHT_TOLERANCE_PX = 5;

export const PANEL_MIN_PERCENT = 28;
export const PANEL_MAX_PERCENT = 55;
export const PANEL_START_PERCENT = 36;
export const PANEL_KEY_STEP = 2;

export const LISTEN_BOUNDS = { minWidth: 400, maxWidth: 1400, minHeight: 200, maxHeight: 800 } as const;

const share = (available: number | null | undefined) =>
  typeof available === 'number' && Number.isFinite(available) && available > 0 ? Math.floor(0.85 * available) : null;

export function heightBounds(availableHeight: number | null | undefined): { floor: number; ceiling: number } {
  const s = share(availableHeight);
  const ceiling = s === null ? HEIGHT_CEILING_MAX : Math.min(HEIGHT_CEILING_MAX, s);
  return { floor: Math.min(HEIGHT_FLOOR_MAX, ceiling), ceiling };
}

// The height to set, or null when the current one is close enough.
export function fittedHeight(contentHeight: number, overflow: number, currentHeight: number, availableHeight: number | null | undefined): number | null {
  const { floor, ceiling } = heightBounds(availableHeight);
  const target = Math.min(ceiling, Math.max(floor, contentHeight + Math.max(0, overflow)));
  return Math.abs(target - currentHeight) > HEIGHT_TOLERANCE_PX ? target : null;
}

export function contextPanelHeight(availableHeight: number | null | undefined): number {
  const s = share(availableHeight);
  return s === null ? CONTEXT_PANEL_HEIGHT_MAX : Math.min(CONTEXT_PANEL_HEIGHT_MAX, s);
}

export function clampPanelPercent(percent: number): number {
  if (!Number.isFinite(percent)) return PANEL_START_PERCENT;
  return Math.min(PANEL_MAX_PERCENT, Math.max(PANEL_MIN_PERCENT, percent));
}

// The share of the row right of the pointer.
export function panelPercentAt(pointerX: number, rowRight: number, rowWidth: number): number {
  if (!(rowWidth > 0)) return PANEL_START_PERCENT;
  return clampPanelPercent(((rowRight - pointerX) / rowWidth) * 100);
}
