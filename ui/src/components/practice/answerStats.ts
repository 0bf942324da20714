// Delivery statistics of a finished session, from the measured speech length of each answer.
import type { TranscriptEntry } from './practiceTypes';

export type AnswerHint = 'long' | 'short' | 'fast';

export interface AnswerStats {
  answers: number;
  totalMs: number;
  averageMs: number;
  longestMs: number;
  shortestMs: number;
  wordsPerMinute: number | null;
  hints: AnswerHint[];
}

// Word counts mean nothing for languages written without spaces between words.
const NO_PACE = new Set(['ja', 'zh']);
const MIN_PACE_MS = 20_000;

export function computeAnswerStats(transcript: readonly TranscriptEntry[], language: string): AnswerStats | null {
  const measured = transcript.filter((e) => e.role === 'user' && typeof e.ms === 'number' && e.ms > 0);
  if (measured.length === 0) return null;
  const lengths = measured.map((e) => e.ms as number);
  const totalMs = lengths.reduce((a, b) => a + b, 0);
  const averageMs = totalMs / measured.length;
  const words = measured.reduce((sum, e) => sum + e.text.split(/\s+/).filter(Boolean).length, 0);
  const wordsPerMinute = NO_PACE.has(language) || totalMs < MIN_PACE_MS ? null : Math.round(words / (totalMs / 60_000));
  const hints: AnswerHint[] = [];
  if (averageMs > 90_000) hints.push('long');
  if (averageMs < 12_000) hints.push('short');
  if (wordsPerMinute !== null && wordsPerMinute > 180) hints.push('fast');
  return { answers: measured.length, totalMs, averageMs, longestMs: Math.max(...lengths), shortestMs: Math.min(...lengths), wordsPerMinute, hints };
}

// m:ss, seconds rounded.
export function formatMinutes(ms: number): string {
  const seconds = Math.max(0, Math.round(ms / 1000));
  return `${Math.floor(seconds / 60)}:${String(seconds % 60).padStart(2, '0')}`;
}
