// The questions a listen session answered, as an automatic note keeps them: built from the session's
// requests when it ends, sent as JSON text with the note, and read back by the note view.
import type { ListenRequest } from '../../bridge/commands';

export interface NoteQaEntry {
  question: string;
  answer: string;
  interrupted?: true;
  followUps?: NoteQaEntry[];
}

type RequestFields = Pick<ListenRequest, 'id' | 'status' | 'question' | 'answer' | 'generationOrder'> & { parentId?: string | null };

function isAnswered(r: RequestFields): boolean {
  return (r.status === 'answered' || r.status === 'incomplete') && r.question.trim() !== '' && r.answer.trim() !== '';
}

function entryOf(r: RequestFields): NoteQaEntry {
  const entry: NoteQaEntry = { question: r.question.trim(), answer: r.answer.trim() };
  if (r.status === 'incomplete') entry.interrupted = true;
  return entry;
}

const byOrder = (a: RequestFields, b: RequestFields) => a.generationOrder - b.generationOrder;

export function buildNoteQa(requests: readonly RequestFields[]): NoteQaEntry[] {
  const byId = new Map(requests.map((r) => [r.id, r]));
  const parentOf = (r: RequestFields) => (r.parentId ? byId.get(r.parentId) : undefined);
  // Follows parents to the top; a repeated request (a cycle) ends the walk where it is.
  const rootOf = (r: RequestFields): RequestFields => {
    const seen = new Set<string>([r.id]);
    let current = r;
    for (let parent = parentOf(current); parent && !seen.has(parent.id); parent = parentOf(current)) {
      seen.add(parent.id);
      current = parent;
    }
    return current;
  };
  const groups = new Map<string, RequestFields[]>();
  const roots: RequestFields[] = [];
  for (const r of requests) {
    if (!parentOf(r)) {
      if (isAnswered(r)) roots.push(r);
      continue;
    }
    if (!isAnswered(r)) continue;
    const root = rootOf(r);
    if (root.id === r.id) continue;
    groups.set(root.id, [...(groups.get(root.id) ?? []), r]);
  }
  return roots.sort(byOrder).map((root) => {
    const entry = entryOf(root);
    const followUps = (groups.get(root.id) ?? []).sort(byOrder).map(entryOf);
    if (followUps.length > 0) entry.followUps = followUps;
    return entry;
  });
}

export function serializeNoteQa(list: readonly NoteQaEntry[]): string | undefined {
  return list.length === 0 ? undefined : JSON.stringify(list);
}

function isEntry(value: unknown): value is NoteQaEntry {
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return false;
  const v = value as Record<string, unknown>;
  if (typeof v.question !== 'string' || typeof v.answer !== 'string') return false;
  if (v.interrupted !== undefined && typeof v.interrupted !== 'boolean') return false;
  if (v.followUps === undefined) return true;
  return Array.isArray(v.followUps) && v.followUps.every(isEntry);
}

export function parseNoteQa(text: string | null | undefined): NoteQaEntry[] | null {
  if (typeof text !== 'string') return null;
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return null;
  }
  if (!Array.isArray(value) || value.length === 0) return null;
  return value.every(isEntry) ? (value as NoteQaEntry[]) : null;
}
