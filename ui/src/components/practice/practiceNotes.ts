// The preparation sheet and the review as note HTML. Everything inserted comes from the AI or the
// user, so each text is escaped; the note is shown later through the page sanitiser as well.
import type { PracticeReview, PrepSheet } from '../../bridge/commands';
import { formatMinutes, type AnswerStats } from './answerStats';
import type { TranscriptEntry } from './practiceTypes';

const ENTITIES: Record<string, string> = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };

export function escapeHtml(text: string): string {
  return String(text).replace(/[&<>"']/g, (c) => ENTITIES[c]!);
}

const list = (items: readonly string[]) => `<ul>${items.map((i) => `<li>${i}</li>`).join('')}</ul>`;
const section = (heading: string, items: readonly string[]) => (items.length ? `<h2>${escapeHtml(heading)}</h2>${list(items)}` : '');

export interface SheetLabels {
  overview: string;
  likely: string;
  ask: string;
  stories: string;
  watch: string;
}

export function prepSheetHtml(sheet: PrepSheet, labels: SheetLabels): string {
  return [
    `<h2>${escapeHtml(labels.overview)}</h2><p>${escapeHtml(sheet.overview)}</p>`,
    section(labels.likely, sheet.likelyQuestions.map(escapeHtml)),
    section(labels.ask, sheet.questionsToAsk.map(escapeHtml)),
    section(
      labels.stories,
      sheet.stories.map((s) => `<strong>${escapeHtml(s.title)}</strong> — ${escapeHtml(s.pitch)}`),
    ),
    section(labels.watch, sheet.watchOuts.map(escapeHtml)),
  ].join('');
}

export interface ReviewLabels {
  answers: string;
  average: string;
  longest: string;
  pace: string;
  wpm: string;
  strengths: string;
  gaps: string;
  priorities: string;
  questions: string;
  worthReplay: string;
}

export function statsLine(stats: AnswerStats, labels: Pick<ReviewLabels, 'answers' | 'average' | 'longest' | 'pace' | 'wpm'>): string {
  const parts = [
    `${labels.answers}: ${stats.answers}`,
    `${labels.average}: ${formatMinutes(stats.averageMs)}`,
    `${labels.longest}: ${formatMinutes(stats.longestMs)}`,
  ];
  if (stats.wordsPerMinute !== null) parts.push(`${labels.pace}: ${stats.wordsPerMinute} ${labels.wpm}`);
  return parts.join(' · ');
}

export function reviewHtml(review: PracticeReview, stats: AnswerStats | null, labels: ReviewLabels): string {
  return [
    `<p>${escapeHtml(review.summary)}</p>`,
    stats ? `<p><em>${escapeHtml(statsLine(stats, labels))}</em></p>` : '',
    section(labels.strengths, review.strengths.map(escapeHtml)),
    section(labels.gaps, review.gaps.map(escapeHtml)),
    section(labels.priorities, review.priorities.map(escapeHtml)),
    section(
      labels.questions,
      review.questions.map(
        (q) => `<strong>${escapeHtml(q.question)}</strong> — ${escapeHtml(q.note)}${q.retry ? ` <em>(${escapeHtml(labels.worthReplay)})</em>` : ''}`,
      ),
    ),
  ].join('');
}

// A note's tags are one comma-separated text, as the Notes window reads and filters them.
export function noteTags(...tags: string[]): string {
  return tags.join(',');
}

// The note's transcript: one "speaker: text" line per spoken entry.
export function transcriptText(transcript: readonly TranscriptEntry[], you: string): string {
  return transcript
    .filter((e) => e.text.trim() !== '')
    .map((e) => `${e.role === 'user' ? you : 'Vrix'}: ${e.text.trim()}`)
    .join('\n');
}
