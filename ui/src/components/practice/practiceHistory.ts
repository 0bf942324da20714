// The sessions kept on this device for the progress view: a JSON list in local storage, newest
// first, at most 30. What cannot be read is dropped; storage failures are ignored.
import type { AnswerStats } from './answerStats';
import type { PracticeKind } from './practiceTypes';

export const HISTORY_KEY = 'vrix.practice.history';
const MAX_ENTRIES = 30;

export interface PracticeHistoryEntry {
  id: string;
  at: number;
  kind: PracticeKind;
  target: string;
  language: string;
  answers: number;
  averageMs: number;
  wordsPerMinute: number | null;
  gaps: string[];
  priorities: string[];
}

const isNumber = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);

function readEntry(raw: unknown): PracticeHistoryEntry | null {
  if (!raw || typeof raw !== 'object') return null;
  const e = raw as Record<string, unknown>;
  if (typeof e.id !== 'string' || !isNumber(e.at) || !isNumber(e.answers) || !isNumber(e.averageMs)) return null;
  if ((e.kind !== 'interview' && e.kind !== 'meeting') || typeof e.target !== 'string') return null;
  if (!Array.isArray(e.gaps) || !Array.isArray(e.priorities)) return null;
  const texts = (list: unknown[]) => list.filter((t): t is string => typeof t === 'string');
  return {
    id: e.id,
    at: e.at,
    kind: e.kind,
    target: e.target,
    language: typeof e.language === 'string' ? e.language : '',
    answers: e.answers,
    averageMs: e.averageMs,
    wordsPerMinute: isNumber(e.wordsPerMinute) ? e.wordsPerMinute : null,
    gaps: texts(e.gaps),
    priorities: texts(e.priorities),
  };
}

export function loadHistory(): PracticeHistoryEntry[] {
  try {
    const parsed: unknown = JSON.parse(localStorage.getItem(HISTORY_KEY) ?? '[]');
    if (!Array.isArray(parsed)) return [];
    return parsed.map(readEntry).filter((e): e is PracticeHistoryEntry => e !== null);
  } catch {
    return [];
  }
}

export function saveHistoryEntry(entry: PracticeHistoryEntry): PracticeHistoryEntry[] {
  const next = [entry, ...loadHistory().filter((e) => e.id !== entry.id)].sort((a, b) => b.at - a.at).slice(0, MAX_ENTRIES);
  try {
    localStorage.setItem(HISTORY_KEY, JSON.stringify(next));
  } catch {
    // A full or refused storage only loses the progress view's memory.
  }
  return next;
}

export function clearHistory(): void {
  try {
    localStorage.removeItem(HISTORY_KEY);
  } catch {
    // As above.
  }
}

const cutList = (list: readonly string[]) =>
  list
    .map((t) => t.trim().slice(0, 300))
    .filter((t) => t !== '')
    .slice(0, 5);

export function historyEntry(
  id: string,
  at: number,
  brief: { kind: PracticeKind; target: string; language: string },
  stats: AnswerStats,
  review: { gaps: readonly string[]; priorities: readonly string[] },
): PracticeHistoryEntry {
  return {
    id,
    at,
    kind: brief.kind,
    target: brief.target.trim().slice(0, 120),
    language: brief.language,
    answers: stats.answers,
    averageMs: Math.round(stats.averageMs),
    wordsPerMinute: stats.wordsPerMinute,
    gaps: cutList(review.gaps),
    priorities: cutList(review.priorities),
  };
}

// The session to compare with: the newest one with at least three answers (of the same kind and
// language, when those are given).
export function previousEntry(history: readonly PracticeHistoryEntry[], match?: { kind: PracticeKind; language: string }): PracticeHistoryEntry | null {
  return history.find((e) => e.answers >= 3 && (!match || (e.kind === match.kind && e.language === match.language))) ?? null;
}

export interface Comparison {
  averageMs: number;
  wordsPerMinute: number | null;
}

export function compareWith(stats: AnswerStats, previous: PracticeHistoryEntry): Comparison {
  return {
    averageMs: Math.round(stats.averageMs) - previous.averageMs,
    wordsPerMinute: stats.wordsPerMinute !== null && previous.wordsPerMinute !== null ? stats.wordsPerMinute - previous.wordsPerMinute : null,
  };
}
