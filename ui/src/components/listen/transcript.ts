// The session transcript as the page keeps it: deltas and final items merged by item id.
import type { TranscriptItem } from '../../bridge/types';

export type TranscriptSource = 'user' | 'remote';

export interface TranscriptEntry {
  id: string;
  text: string;
  source: TranscriptSource;
  timestamp: number;
  order: number;
  isFinal: boolean;
}

export function sourceOfAudio(audioSource: string): TranscriptSource {
  return audioSource === 'system' ? 'remote' : 'user';
}

export function isTranscriptItem(value: unknown): value is TranscriptItem {
  if (typeof value !== 'object' || value === null) return false;
  const v = value as Record<string, unknown>;
  return typeof v.itemId === 'string' && v.itemId !== '' && typeof v.text === 'string';
}

export function mergeTranscriptItem(entries: readonly TranscriptEntry[], item: TranscriptItem, source: TranscriptSource): TranscriptEntry[] {
  const id = `${item.itemId}:${item.contentIndex ?? 0}`;
  const stored = entries.find((e) => e.id === id);
  if (stored?.isFinal) return entries as TranscriptEntry[];
  const entry: TranscriptEntry = {
    id,
    text: item.isFinal ? item.text : (stored?.text ?? '') + item.text,
    source: stored?.source ?? source,
    timestamp: Number(item.timestamp) || 0,
    order: Number(item.order) || 0,
    isFinal: item.isFinal === true,
  };
  const next = stored ? entries.map((e) => (e.id === id ? entry : e)) : [...entries, entry];
  return next.sort((a, b) => a.order - b.order || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0));
}

// The note's transcript: one "USER: …" or "REMOTE: …" line per entry with text.
export function noteTranscript(entries: readonly TranscriptEntry[]): string {
  return entries
    .filter((e) => e.text.trim() !== '')
    .map((e) => `${e.source === 'user' ? 'USER' : 'REMOTE'}: ${e.text}`)
    .join('\n');
}
