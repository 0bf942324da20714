// Copy, copy as Markdown, print to PDF and send by mail, with their toasts and product events.
import { useMemo } from 'react';
import { appInfoApi } from '../../../bridge/api/app_info';
import type { Note } from '../../../bridge/commands';
import { useToast } from '../../../hooks/useToast';
import { logger } from '../../../lib/logger';
import { sanitizeNoteHtml } from '../../../lib/sanitize';
import { trackEvent } from '../../../lib/telemetry';
import { mailtoUrl, noteMarkdown, printDocument } from './noteExport';
import type { Translate } from './types';

const PRINT_DELAY_MS = 150;
const FRAME_LIFETIME_MS = 60_000;

// The note printed from a frame of its own that runs no script: sandboxed without allow-scripts, so a
// script that a note might still hold never runs next to the bridge.
function printInFrame(html: string): Promise<void> {
  return new Promise((resolve, reject) => {
    const frame = document.createElement('iframe');
    frame.setAttribute('sandbox', 'allow-same-origin allow-modals');
    frame.setAttribute('aria-hidden', 'true');
    frame.className = 'print-frame';
    frame.style.cssText = 'position:fixed;width:0;height:0;border:0;visibility:hidden';
    let removed = false;
    const remove = () => {
      if (removed) return;
      removed = true;
      frame.remove();
    };
    const onLoad = () => {
      // The frame's first, empty document loads too: only the note's counts.
      if (frame.contentWindow?.location.href !== 'about:srcdoc') return;
      frame.removeEventListener('load', onLoad);
      setTimeout(() => {
          const win = frame.contentWindow;
          if (!win || !frame.contentDocument) {
            remove();
            reject(new Error('no document'));
            return;
          }
          win.addEventListener('afterprint', remove);
          win.focus();
          win.print();
          resolve();
        }, PRINT_DELAY_MS);
    };
    frame.addEventListener('load', onLoad);
    setTimeout(remove, FRAME_LIFETIME_MS);
    frame.srcdoc = html;
    document.body.append(frame);
  });
}

export function useNoteExport(t: Translate) {
  const toast = useToast();
  return useMemo(
    () => ({
      copyContent: async (text: string) => {
        try {
          await navigator.clipboard.writeText(text);
          toast.success(t('notes', 'content_copied', 'Content copied to clipboard'));
        } catch {
          toast.error(t('notes', 'copy_error', 'Copy error'));
        }
      },
      copyAsMarkdown: async (note: Note) => {
        try {
          await navigator.clipboard.writeText(noteMarkdown(note));
          trackEvent('notes.exported', { format: 'markdown' });
          toast.success(t('notes', 'markdown_copied', 'Note copied as Markdown'));
        } catch {
          toast.error(t('notes', 'markdown_error', 'Markdown copy error'));
        }
      },
      exportPDF: async (note: Note) => {
        try {
          await printInFrame(printDocument(note, note.content ? sanitizeNoteHtml(note.content) : ''));
          trackEvent('notes.exported', { format: 'pdf' });
        } catch (e) {
          logger.warn('PDF export failed', { error: e });
          trackEvent('notes.export_failed', { format: 'pdf', reason: 'error' });
          toast.error(t('notes', 'pdf_error', 'PDF export error'));
        }
      },
      sendByEmail: async (note: Note) => {
        try {
          await appInfoApi.openExternal(mailtoUrl(note));
          trackEvent('notes.exported', { format: 'email' });
          toast.success(t('notes', 'email_opened', 'Mail app opened with note'));
        } catch {
          toast.error(t('notes', 'email_send_error', 'Email sending error'));
        }
      },
    }),
    [t, toast],
  );
}
