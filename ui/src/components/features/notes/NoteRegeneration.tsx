// A new summary of an automatic note from its saved transcript: previewed first, then kept or used.
import { useEffect, useRef, useState } from 'react';
import { authApi } from '../../../bridge/api/auth';
import { notesApi } from '../../../bridge/api/notes';
import { RichTextViewer } from '../../richtext/RichTextViewer';
import type { Translate } from './types';

export const MAX_INSTRUCTION = 1000;

export function NoteRegeneration({ t, noteId, disabled, onReplace }: { t: Translate; noteId: string; disabled: boolean; onReplace: (preview: { title: string; content: string }) => void }) {
  const [open, setOpen] = useState(false);
  const [instruction, setInstruction] = useState('');
  const [preview, setPreview] = useState<{ title: string; content: string } | null>(null);
  const [failed, setFailed] = useState(false);
  const [running, setRunning] = useState(false);
  // Every close and every request moves this on: a reply for an older value is dropped.
  const counter = useRef(0);
  useEffect(
    () => () => {
      counter.current += 1;
    },
    [],
  );

  const close = () => {
    counter.current += 1;
    setOpen(false);
    setPreview(null);
    setFailed(false);
    setRunning(false);
  };

  const generate = async () => {
    if (running || disabled) return;
    const mine = ++counter.current;
    setFailed(false);
    setPreview(null);
    setRunning(true);
    try {
      const auth = await authApi.getAuthState();
      if (!auth?.token) throw new Error('Not authenticated');
      const trimmed = instruction.trim();
      const reply = await notesApi.previewSummary(noteId, auth.token, trimmed || undefined);
      if (mine !== counter.current) return;
      setPreview({ title: reply.title, content: reply.content });
    } catch {
      if (mine === counter.current) setFailed(true);
    } finally {
      if (mine === counter.current) setRunning(false);
    }
  };

  if (!open)
    return (
      <button type="button" className="notes-button" disabled={disabled} onClick={() => setOpen(true)}>
        {t('notes', 'regenerate_summary', 'Regenerate summary')}
      </button>
    );
  return (
    <div className="note-regeneration">
      <p className="regenerate-hint">{t('notes', 'regenerate_hint', 'Uses the saved transcript. Your note stays unchanged until you replace the summary.')}</p>
      <textarea
        value={instruction}
        maxLength={MAX_INSTRUCTION}
        placeholder={t('notes', 'regenerate_instruction', 'Optional focus: more detail, decisions…')}
        aria-label={t('notes', 'regenerate_instruction', 'Optional focus: more detail, decisions…')}
        onChange={(e) => setInstruction(e.target.value.slice(0, MAX_INSTRUCTION))}
      />
      {preview && (
        <div className="regenerate-preview">
          <h3>{preview.title}</h3>
          <RichTextViewer html={preview.content} sourceRefLabel={t('notes', 'view_passage', 'View passage')} />
        </div>
      )}
      {failed && <p className="regenerate-error">{t('notes', 'generation_error', 'Generation error')}</p>}
      <div className="regenerate-actions">
        <button type="button" className="notes-button" disabled={running || disabled} onClick={() => void generate()}>
          {running ? t('notes', 'generating_note', 'Generating your note...') : t('notes', 'regenerate_preview', 'Generate preview')}
        </button>
        {preview && (
          <button
            type="button"
            className="notes-button primary"
            disabled={running || disabled}
            onClick={() => {
              const chosen = preview;
              close();
              onReplace(chosen);
            }}
          >
            {t('notes', 'regenerate_replace', 'Replace summary')}
          </button>
        )}
        {/* Stays usable while a preview is asked for: it drops the answer still to come. */}
        <button type="button" className="notes-button" onClick={close}>
          {t('notes', 'regenerate_keep', 'Keep my version')}
        </button>
      </div>
    </div>
  );
}
