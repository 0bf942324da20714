// The tag registry: the tags offered in the filter bar and as suggestions, with their colours, kept in
// this machine's local storage. A note carries its own tag names; the registry only lists and colours.
import { logger } from '../../../lib/logger';

export interface NoteTag {
  id: string;
  name: string;
  color: string;
  count: number;
  createdAt: number;
  lastUsed: number;
}

export const STORAGE_KEY = 'vrix-tags';

const PALETTE = ['#ef4444', '#f97316', '#eab308', '#22c55e', '#06b6d4', '#3b82f6', '#8b5cf6', '#ec4899', '#64748b', '#78716c'];

// A stable colour per name: a 31-multiplier string hash over UTF-16 units, kept to 32 signed bits.
export function tagColor(name: string): string {
  let h = 0;
  for (let i = 0; i < name.length; i += 1) h = ((h << 5) - h + name.charCodeAt(i)) | 0;
  return PALETTE[Math.abs(h) % PALETTE.length]!;
}

function isTag(value: unknown): value is NoteTag {
  const t = value as NoteTag;
  return !!t && typeof t === 'object' && typeof t.id === 'string' && typeof t.name === 'string';
}

function read(): NoteTag[] {
  try {
    const raw = localStorage.getItem(STORAGE_KEY);
    if (!raw) return [];
    const parsed: unknown = JSON.parse(raw);
    return Array.isArray(parsed) ? parsed.filter(isTag) : [];
  } catch (e) {
    logger.error('❌ Failed to load tags:', { error: e });
    return [];
  }
}

function write(tags: NoteTag[]): void {
  try {
    localStorage.setItem(STORAGE_KEY, JSON.stringify(tags));
  } catch (e) {
    logger.error('❌ Failed to save tags:', { error: e });
    throw e;
  }
}

function randomPart(): string {
  let out = '';
  while (out.length < 9) out += Math.random().toString(36).slice(2);
  return out.slice(0, 9);
}

export const tagStore = {
  getAllTags(): NoteTag[] {
    return read().sort((a, b) => (b.lastUsed ?? 0) - (a.lastUsed ?? 0));
  },
  createTag(name: string): NoteTag {
    const tags = read();
    const trimmed = name.trim();
    const existing = tags.find((t) => t.name.toLowerCase() === trimmed.toLowerCase());
    if (existing) return existing;
    const now = Date.now();
    const tag: NoteTag = { id: `tag_${now}_${randomPart()}`, name: trimmed, color: tagColor(name), count: 0, createdAt: now, lastUsed: now };
    write([...tags, tag]);
    return tag;
  },
  deleteTag(id: string): void {
    const tags = read();
    if (!tags.some((t) => t.id === id)) throw new Error(`Tag with id ${id} not found`);
    write(tags.filter((t) => t.id !== id));
  },
  searchTags(text: string): NoteTag[] {
    const q = text.toLowerCase();
    const matching = read().filter((t) => t.name.toLowerCase().includes(q));
    const starts = (t: NoteTag) => (t.name.toLowerCase().startsWith(q) ? 0 : 1);
    return matching
      .map((t, i) => ({ t, i }))
      .sort((a, b) => starts(a.t) - starts(b.t) || (b.t.count ?? 0) - (a.t.count ?? 0) || a.i - b.i)
      .map((x) => x.t);
  },
};
