// The page's copy of the session's questions: records merged by id under the version rule, kept in
// the order they first arrived, and the choice of which one the window shows.
import type { ListenRequest } from '../../bridge/commands';

export const REQUEST_LIMIT = 200;
const STATUSES = ['available', 'queued', 'generating', 'answered', 'incomplete'];

// A record the page can show: an id and a version at least, the rest of the shape checked so a
// malformed event never reaches the screen.
export function isListenRequest(r: unknown): r is ListenRequest {
  if (!r || typeof r !== 'object') return false;
  const v = r as Record<string, unknown>;
  return (
    typeof v.id === 'string' &&
    v.id !== '' &&
    typeof v.version === 'number' &&
    Number.isFinite(v.version) &&
    typeof v.question === 'string' &&
    typeof v.status === 'string' &&
    (v.answer === undefined || typeof v.answer === 'string') &&
    (v.cues === undefined || Array.isArray(v.cues)) &&
    (v.suggestions === undefined || Array.isArray(v.suggestions))
  );
}

// Fills what a valid record may leave out, so components read plain values.
function normalised(r: ListenRequest): ListenRequest {
  return {
    ...r,
    answer: r.answer ?? '',
    cues: (r.cues ?? []).filter((c): c is string => typeof c === 'string'),
    suggestions: (r.suggestions ?? []).filter((s) => s && typeof s.label === 'string' && typeof s.instruction === 'string'),
    generationId: typeof r.generationId === 'string' ? r.generationId : null,
    generationOrder: typeof r.generationOrder === 'number' ? r.generationOrder : 0,
  };
}

export const knownStatus = (status: string) => STATUSES.includes(status);

// Merges incoming records: a stored record with a higher version wins; a replaced record keeps its
// place; a new id goes to the end. Returns the same array when nothing changed.
export function mergeRequests(list: ListenRequest[], incoming: unknown[]): ListenRequest[] {
  let out: ListenRequest[] | null = null;
  let index: Map<string, number> | null = null;
  for (const raw of incoming) {
    if (!isListenRequest(raw)) continue;
    const cur: ListenRequest[] = out ?? list;
    if (!index) index = new Map(cur.map((r, i) => [r.id, i]));
    const at = index.get(raw.id);
    const stored = at === undefined ? undefined : cur[at];
    if (stored && stored.version > raw.version) continue;
    if (!out) out = [...list];
    const record = normalised(raw);
    if (at === undefined) {
      index.set(record.id, out.length);
      out.push(record);
    } else out[at] = record;
  }
  return out ?? list;
}

// The request on screen: while following, the first one generating, else the latest one an answer
// was asked for; when pinned, the pinned one.
export function shownRequest(list: ListenRequest[], following: boolean, selectedId: string | null): ListenRequest | null {
  if (!following) return list.find((r) => r.id === selectedId) ?? null;
  const generating = list.find((r) => r.status === 'generating');
  if (generating) return generating;
  let best: ListenRequest | null = null;
  for (const r of list) if (r.generationId !== null && (!best || r.generationOrder > best.generationOrder)) best = r;
  return best;
}
