// The list's pure rules: which notes a set of filters keeps and in what order, the sidebar's tag rows,
// the titles and dates of tiles and cards.
import type { Note } from '../../../bridge/commands';
import { tagColor, type NoteTag } from './tagStore';

export interface NoteFilters {
  tab: 'all' | 'auto' | 'manual';
  q: string;
  tag: string | null;
  status: 'all' | 'ready' | 'generating' | 'error';
  sortBy: 'date' | 'title' | 'modified';
  order: 'asc' | 'desc';
  view: 'all' | 'favorites' | 'archived';
  folderId: string | null;
}

export const INITIAL_FILTERS: NoteFilters = { tab: 'all', q: '', tag: null, status: 'all', sortBy: 'date', order: 'desc', view: 'all', folderId: null };

export function tagNames(tags: string | null | undefined): string[] {
  return (tags ?? '')
    .split(',')
    .map((t) => t.trim())
    .filter((t) => t !== '');
}

function sortKey(note: Note, sortBy: NoteFilters['sortBy']): number | string {
  if (sortBy === 'title') return (note.title ?? '').toLowerCase();
  if (sortBy === 'modified') return note.updatedAt ? note.updatedAt : (note.createdAt ?? 0);
  return note.createdAt ?? 0;
}

export function filterNotes(notes: readonly Note[], f: NoteFilters): Note[] {
  let list = notes.slice();
  if (f.folderId) list = list.filter((n) => n.folderId === f.folderId);
  else {
    if (f.tab === 'auto') list = list.filter((n) => n.noteType === 'automatic');
    else if (f.tab === 'manual') list = list.filter((n) => n.noteType === 'manual');
    if (f.view === 'archived') list = list.filter((n) => n.archived);
    else {
      list = list.filter((n) => !n.archived);
      if (f.view === 'favorites') list = list.filter((n) => n.favorite);
    }
  }
  if (f.tag) {
    const tag = f.tag.toLowerCase();
    list = list.filter((n) => (n.tags ?? '').split(',').some((t) => t.trim().toLowerCase() === tag));
  }
  if (f.status !== 'all') list = list.filter((n) => n.status === f.status);
  if (f.q) {
    const q = f.q.toLowerCase();
    list = list.filter((n) => [n.title, n.transcript, n.content, n.tags].some((field) => (field ?? '').toLowerCase().includes(q)));
  }
  const sign = f.order === 'asc' ? 1 : -1;
  // Array sort is stable: equal keys keep the delivered order.
  return list.sort((a, b) => {
    const ka = sortKey(a, f.sortBy);
    const kb = sortKey(b, f.sortBy);
    return ka < kb ? -sign : ka > kb ? sign : 0;
  });
}

export interface SidebarTag {
  id: string;
  name: string;
  color: string;
  count: number;
}

export function sidebarTags(notes: readonly Note[], registry: readonly NoteTag[]): SidebarTag[] {
  const rows = new Map<string, { first: string; count: number }>();
  for (const note of notes) {
    const seen = new Set<string>();
    for (const name of tagNames(note.tags)) {
      const key = name.toLowerCase();
      if (seen.has(key)) continue;
      seen.add(key);
      const row = rows.get(key);
      if (row) row.count += 1;
      else rows.set(key, { first: name, count: 1 });
    }
  }
  return [...rows].map(([key, { first, count }]) => {
    const tag = registry.find((t) => t.name.toLowerCase() === key);
    const name = tag?.name ?? first;
    return { id: tag?.id ?? `orphan:${key}`, name, color: tag?.color ?? tagColor(name), count };
  });
}

export function hasActiveFilters(f: NoteFilters): boolean {
  return f.q !== '' || f.tag !== null || f.status !== 'all';
}

// "Standup (Tuesday) notes" → "Standup notes".
export function cleanTitle(title: string | null | undefined): string {
  return (title ?? '').replace(/\s*\([^()]*\)/g, '').trim();
}

function validDate(ms: number | null | undefined): Date | null {
  if (typeof ms !== 'number' || !Number.isFinite(ms) || ms <= 0) return null;
  return new Date(ms);
}

export function tileDate(ms: number | null | undefined): string {
  const d = validDate(ms);
  return d ? d.toLocaleDateString('fr-FR', { day: '2-digit', month: 'short' }) : '';
}

export function cardDate(ms: number | null | undefined): string {
  const d = validDate(ms);
  return d ? d.toLocaleDateString('fr-FR', { weekday: 'short', day: '2-digit', month: 'short', year: '2-digit' }).toUpperCase() : '';
}
