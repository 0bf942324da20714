// The debug timing rows: one per detection cycle, newer versions replacing older ones, at most 20.
import type { QuestionTimeline } from '../../bridge/commands';

export const TIMELINE_LIMIT = 20;

const running = (status: string | null) => status === 'queued' || status === 'streaming';

export function isTimelineRow(value: unknown): value is QuestionTimeline {
  if (typeof value !== 'object' || value === null) return false;
  const v = value as Record<string, unknown>;
  return typeof v.cycleId === 'string' && typeof v.version === 'number';
}

export function mergeTimeline(rows: readonly QuestionTimeline[], row: QuestionTimeline): QuestionTimeline[] {
  const at = rows.findIndex((r) => r.cycleId === row.cycleId);
  if (at >= 0) {
    if (rows[at]!.version >= row.version) return rows as QuestionTimeline[];
    return rows.map((r, i) => (i === at ? row : r));
  }
  const next = [...rows, row];
  while (next.length > TIMELINE_LIMIT) {
    const finished = next.findIndex((r) => !running(r.responseStatus));
    next.splice(finished >= 0 ? finished : 0, 1);
  }
  return next;
}
