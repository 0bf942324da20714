// What a note body is before the editor or the viewer reads it: sanitised HTML, or nothing.
import { sanitizeNoteHtml } from '../../lib/sanitize';

export function noteBody(html: unknown): string {
  if (typeof html !== 'string' || html.trim() === '') return '';
  try {
    return sanitizeNoteHtml(html);
  } catch {
    return '';
  }
}
