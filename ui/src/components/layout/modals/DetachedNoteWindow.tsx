// One note in a window of its own (loaded on first use): its title and body, saved a second after the
// last change, and kept in step with the note while nothing here waits to be saved.
import { Sparkles, X } from 'lucide-react';
import { useCallback, useEffect, useRef, useState, type MouseEvent } from 'react';
import { currentWindow } from '../../../bridge/window';
import { useEscapeLayer } from '../../../hooks/useEscapeLayer';
import { useToast } from '../../../hooks/useToast';
import { useLocale } from '../../../i18n/useLocale';
import { notesService } from '../../../bridge/api/notes_service';
import { logger } from '../../../lib/logger';
import { sanitizeNoteHtml } from '../../../lib/sanitize';
import { NoteChatPanel } from '../../features/notes/NoteChatPanel';
import { RichTextEditor } from '../../richtext/RichTextEditor';
import { tagNames } from '../../features/notes/noteList';
import { useAutoSave } from '../../features/notes/useAutoSave';
import { useLoadNote } from '../../features/notes/useLoadNote';
import { useNotesData } from '../../features/notes/useNotesData';
import '../../features/notes/notes.css';

export interface DetachedNoteWindowProps {
  noteId: string;
  onClose: () => void;
}

// Presses here do not move the window.
const NO_DRAG = '.no-drag, input, textarea, button, select, a, [contenteditable="true"], .rt-editor';

export default function DetachedNoteWindow({ noteId, onClose }: DetachedNoteWindowProps) {
  const { t } = useLocale();
  const toast = useToast();
  const data = useNotesData(t('notes', 'untitled_note', 'Untitled note'), t('notes', 'loading_error', 'Unable to load notes'));
  const { note, setNote, loadNote } = useLoadNote(noteId);
  const [title, setTitle] = useState('');
  const [content, setContent] = useState('');
  const taken = useRef(false);
  const [aiOpen, setAiOpen] = useState(false);
  // Edits made here: counted, so that a save only clears the ones it carried.
  const [revision, setRevision] = useState(0);
  const saved = useRef(0);
  const fields = useRef({ title, content });
  fields.current = { title, content };

  useEffect(() => {
    void loadNote();
  }, [loadNote]);

  // The first load fills the fields; a later change of the note does too while nothing here is unsaved.
  useEffect(() => {
    if (!note) return;
    if (taken.current && revision !== saved.current) return;
    taken.current = true;
    if (note.title !== fields.current.title) setTitle(note.title ?? '');
    if ((note.content ?? '') !== fields.current.content) setContent(note.content ?? '');
  }, [note]); // eslint-disable-line react-hooks/exhaustive-deps

  const save = useCallback(async () => {
    if (!note) return;
    const carried = revision;
    try {
      const stored = await data.updateManualNote(note.id, { title: fields.current.title.trim() || note.title, content: fields.current.content, tags: tagNames(note.tags) });
      saved.current = Math.max(saved.current, carried);
      setNote(stored);
    } catch (e) {
      logger.error('❌ Failed to save note:', { error: e });
      toast.error(t('notes', 'save_error', 'Error saving note'));
      throw e;
    }
  }, [data, note, revision, setNote, t, toast]);
  const autoSave = useAutoSave(save, [revision]);

  const close = useCallback(() => {
    void autoSave.flush().finally(onClose);
  }, [autoSave, onClose]);
  useEscapeLayer(close);

  const applyAi = async (html: string) => {
    if (!note) return;
    const safe = sanitizeNoteHtml(html);
    setContent(safe);
    try {
      setNote(await notesService.updateNote(note.id, { content: safe }));
      toast.success(t('notes', 'note_improved_ai', 'Note improved by AI'));
    } catch (e) {
      logger.error('❌ Failed to apply AI suggestion:', { error: e });
      toast.error(t('notes', 'ai_improve_error', 'Error improving note with AI'));
    }
  };

  const onMouseDown = (e: MouseEvent) => {
    if (e.button !== 0 || (e.target as Element).closest(NO_DRAG)) return;
    currentWindow.startDragging().catch((err: unknown) => logger.error('❌ Failed to start window drag:', { error: err }));
  };

  return (
    <div className="detached-note" onMouseDown={onMouseDown}>
      <button type="button" className="icon-button detached-close no-drag" data-tooltip={t('common', 'close', 'Close')} aria-label={t('common', 'close', 'Close')} onClick={close}>
        <X size={16} />
      </button>
      {!note ? (
        <p className="detached-loading">{t('notes', 'loading_note', 'Loading note...')}</p>
      ) : (
        <>
          {note.noteType === 'manual' && <span className="detached-label">{t('notes', 'tab_manual', 'My notes')}</span>}
          <input
            className="note-title-input no-drag"
            value={title}
            placeholder={t('notes', 'title_placeholder', 'Note title')}
            aria-label={t('notes', 'title_placeholder', 'Note title')}
            onChange={(e) => {
              setTitle(e.target.value);
              setRevision((r) => r + 1);
            }}
          />
          <div className="note-body no-drag">
            <RichTextEditor
              value={content}
              onChange={(html) => {
                setContent(html);
                setRevision((r) => r + 1);
              }}
            />
          </div>
          {note.noteType === 'manual' && !aiOpen && (
            <button type="button" className="notes-button primary note-ai-button no-drag" data-tooltip={t('notes', 'improve_with_ai', 'Improve with AI')} onClick={() => setAiOpen(true)}>
              <Sparkles size={14} /> {t('notes', 'improve_with_ai', 'Improve with AI')}
            </button>
          )}
          {note.noteType === 'manual' && aiOpen && <NoteChatPanel t={t} noteContent={content} onApply={(html) => void applyAi(html)} onClose={() => setAiOpen(false)} />}
        </>
      )}
    </div>
  );
}
