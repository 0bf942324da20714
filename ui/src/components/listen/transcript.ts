// The session transcript as the page keeps it: deltas and final items merged by item id.
import type { TranscriptItem } from '../../bridge/commands';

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

// The transcript as shown: blank entries dropped, consecutive final lines of one speaker joined (the
// other party's only while they follow within 3.5 s, since system audio has no turn boundaries).
export const SYSTEM_JOIN_MS = 3_500;

export function groupTranscript(entries: readonly TranscriptEntry[], audioSource: string): TranscriptEntry[] {
  const out: TranscriptEntry[] = [];
  for (const e of entries) {
    if (e.text.trim() === '') continue;
    const last = out[out.length - 1];
    if (last && last.isFinal && e.isFinal && last.source === e.source && (audioSource !== 'system' || e.timestamp - last.timestamp <= SYSTEM_JOIN_MS)) {
      out[out.length - 1] = { ...last, text: `${last.text} ${e.text}`.trim(), timestamp: e.timestamp };
    } else out.push(e);
  }
  return out;
}

export const TRANSCRIPT_FONT_SIZES = [13, 15, 17, 19] as const;
export const TRANSCRIPT_FONT_SIZE_KEY = 'vrix.listen.transcriptFontSize';

export function transcriptFontSizeOf(stored: string | null | undefined): number {
  const n = Number(stored);
  return (TRANSCRIPT_FONT_SIZES as readonly number[]).includes(n) && String(n) === stored ? n : 15;
}
