// The texts a note is exported as: Markdown, a mail link and a print document.
import type { Note } from '../../../bridge/commands';

export function exportDate(ms: number): string {
  return new Date(ms).toLocaleDateString(undefined, { year: 'numeric', month: '2-digit', day: '2-digit' });
}

function body(note: Pick<Note, 'content' | 'transcript'>): string {
  return note.content || note.transcript || '';
}

export function noteMarkdown(note: Pick<Note, 'title' | 'content' | 'transcript' | 'duration' | 'createdAt'>): string {
  const lines = [`# ${note.title}`, `**Date:** ${exportDate(note.createdAt)}`];
  if (note.duration) lines.push(`**Duration:** ${note.duration}s`);
  lines.push('---', body(note));
  return lines.join('\n');
}

export function mailtoUrl(note: Pick<Note, 'title' | 'content' | 'transcript' | 'duration' | 'createdAt'>): string {
  let text = `Title: ${note.title}\nDate: ${exportDate(note.createdAt)}\n`;
  if (note.duration) text += `Duration: ${note.duration}s\n`;
  text += body(note);
  return `mailto:?subject=${encodeURIComponent(`Note: ${note.title}`)}&body=${encodeURIComponent(text)}`;
}

export function escapeHtml(text: string): string {
  return text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
}

// The print document's parts; the body is the sanitised note HTML, the rest escaped text.
export function printDocument(note: Pick<Note, 'title' | 'transcript' | 'duration' | 'createdAt'>, safeContentHtml: string): string {
  const title = escapeHtml(note.title ?? '');
  let meta = exportDate(note.createdAt);
  if (note.duration) meta += ` · ${Math.round(note.duration / 60)} min`;
  const main = safeContentHtml || (note.transcript ? `<p>${escapeHtml(note.transcript)}</p>` : '');
  return (
    `<!doctype html><html><head><meta charset="utf-8"><title>${title}</title>` +
    '<style>body{font-family:system-ui,-apple-system,"Segoe UI",sans-serif;padding:32px;color:#1a1a1a}h1{font-size:20px;margin:0 0 4px}.meta{font-size:12px;color:#666;margin-bottom:20px}</style>' +
    `</head><body><h1>${title}</h1><div class="meta">${escapeHtml(meta)}</div>${main}</body></html>`
  );
}

// The minutes typed for a duration, as seconds: a negative or non-numeric value counts as 0.
export function durationFromMinutes(text: string): number {
  const v = Number(text);
  return Number.isFinite(v) && v > 0 ? Math.round(v * 60) : 0;
}
