// An opened note: its title and body saved as the user types, its label, date, time and status, the
// transcript and Q&A of an automatic note, regeneration of its summary, and the exports.
import { ArrowLeft, Check, Download, ExternalLink, Loader2, Sparkles, Trash2 } from 'lucide-react';
import { useCallback, useEffect, useRef, useState } from 'react';
import { windowApi } from '../../../bridge/api/window';
import type { NoteChanges } from '../../../bridge/types';
import type { Note } from '../../../bridge/commands';
import { useToast } from '../../../hooks/useToast';
import { logger, logFailure } from '../../../lib/logger';
import { sanitizeNoteHtml } from '../../../lib/sanitize';
import { RichTextEditor } from '../../richtext/RichTextEditor';
import { DateChip, TimeChip, TypeLabelChip } from './NoteChips';
import { swapLabelTag } from './noteLabel';
import { tagNames } from './noteList';
import { NoteChatPanel } from './NoteChatPanel';
import { NoteQAView } from './NoteQAView';
import { NoteRegeneration } from './NoteRegeneration';
import { NoteStatusBadge } from './NoteStatusBadge';
import { NoteTranscript } from './NoteTranscript';
import type { NoteTag } from './tagStore';
import type { Translate } from './types';
import { useAutoSave } from './useAutoSave';
import type { ManualNoteFields } from './useNotesData';
import { useNoteExport } from './useNoteExport';
import { usePopover } from './usePopover';

export interface NoteDetailViewProps {
  t: Translate;
  note: Note;
  tags: NoteTag[];
  onCreateTag: (name: string) => Promise<unknown>;
  onBack: () => void;
  onDelete: () => void;
  updateManualNote: (id: string, fields: ManualNoteFields) => Promise<Note>;
  updateNote: (id: string, changes: NoteChanges) => Promise<Note>;
  onAfterImprove: () => void;
}

const HIGHLIGHT_MS = 2000;
const MIN_TRANSCRIPT_FOR_REGENERATION = 40;

function errorText(e: unknown): string {
  return e instanceof Error ? e.message : typeof e === 'string' ? e : '';
}

export function NoteDetailView({ t, note, onCreateTag, onBack, onDelete, updateManualNote, updateNote, onAfterImprove }: NoteDetailViewProps) {
  const toast = useToast();
  const exporter = useNoteExport(t);
  const automatic = note.noteType === 'automatic';
  const [tab, setTab] = useState<'note' | 'transcript' | 'qa'>('note');
  const [title, setTitle] = useState(note.title ?? '');
  const [content, setContent] = useState(note.content ?? '');
  const [typeLabel, setTypeLabel] = useState(note.typeLabel ?? '');
  const committedLabel = useRef(note.typeLabel ?? '');
  const [createdAt, setCreatedAt] = useState(note.createdAt);
  const [duration, setDuration] = useState(note.duration ?? 0);
  const [tags, setTags] = useState(() => tagNames(note.tags));
  const [replaced, setReplaced] = useState(false);
  const [highlight, setHighlight] = useState<number | null>(null);
  const highlightTimer = useRef<ReturnType<typeof setTimeout>>(undefined);
  const exportMenu = usePopover();
  const [aiOpen, setAiOpen] = useState(false);

  const applyAi = async (html: string) => {
    // The reply is outside text: the note policy before it is shown or stored.
    const safe = sanitizeNoteHtml(html);
    setContent(safe);
    try {
      await updateNote(note.id, { content: safe });
      toast.success(t('notes', 'note_improved_ai', 'Note improved by AI'));
      onAfterImprove();
    } catch {
      toast.error(t('notes', 'ai_improve_error', 'Error improving note with AI'));
    }
  };

  const editable = !(automatic && !replaced && (note.status === 'generating' || note.status === 'error'));
  const transcript = note.transcript ?? '';
  const transcriptLines = transcript ? transcript.split('\n').length : 0;
  const hasTabs = automatic && (transcript.trim() !== '' || !!note.qa);

  const saveContent = useCallback(async () => {
    const fields = { title: title.trim() || note.title, content, tags, typeLabel, createdAt };
    try {
      if (automatic) {
        const changes: NoteChanges = { title: fields.title, content, tags: tags.join(','), typeLabel: typeLabel || '', createdAt };
        if (replaced) changes.status = 'ready';
        await updateNote(note.id, changes);
      } else await updateManualNote(note.id, fields);
    } catch (e) {
      toast.error(errorText(e) || t('notes', 'note_update_error', 'Error updating note'));
      throw e;
    }
  }, [automatic, content, createdAt, note.id, note.title, replaced, t, tags, title, toast, typeLabel, updateManualNote, updateNote]);
  const { state: contentState } = useAutoSave(saveContent, [title, content, typeLabel, createdAt, tags, note.noteType, replaced]);
  const { state: durationState } = useAutoSave(() => updateNote(note.id, { duration }), [duration]);
  const saveState = contentState === 'saving' || durationState === 'saving' ? 'saving' : contentState === 'error' || durationState === 'error' ? 'error' : 'saved';

  useEffect(() => () => clearTimeout(highlightTimer.current), []);

  const onSegmentClick = useCallback(
    (seg: number) => {
      setTab('transcript');
      clearTimeout(highlightTimer.current);
      if (seg >= transcriptLines) {
        setHighlight(null);
        return;
      }
      setHighlight(seg);
      highlightTimer.current = setTimeout(() => setHighlight(null), HIGHLIGHT_MS);
    },
    [transcriptLines],
  );

  const commitLabel = (next: string) => {
    const previous = committedLabel.current;
    setTypeLabel(next);
    if (next === previous) return;
    if (next) void onCreateTag(next).catch(logFailure('❌ tag not created'));
    setTags((list) => swapLabelTag(list, previous, next));
    committedLabel.current = next;
  };

  const current: Note = { ...note, title, content, createdAt, duration: duration || null };
  const copyText = () => (tab === 'transcript' ? transcript : tab === 'qa' ? (note.qa ?? '') : content);

  let body;
  if (tab === 'transcript' && automatic)
    body = (
      <>
        <h2 className="note-section-title">{t('notes', 'raw_transcript', 'Raw transcript')}</h2>
        <NoteTranscript t={t} transcript={transcript} highlighted={highlight} />
      </>
    );
  else if (tab === 'qa' && automatic)
    body = (
      <>
        <h2 className="note-section-title">{t('notes', 'raw_qa', 'Detected questions and Vrix answers')}</h2>
        <NoteQAView t={t} qa={note.qa ?? ''} />
      </>
    );
  else if (editable)
    body = (
      <RichTextEditor
        value={content}
        onChange={setContent}
        sourceRefLabel={t('notes', 'view_passage', 'View passage')}
        onSegmentClick={automatic && transcript ? onSegmentClick : undefined}
      />
    );
  else if (note.status === 'generating')
    body = (
      <div className="note-generating">
        <NoteStatusBadge t={t} status="generating" />
        <p>{t('notes', 'generation_progress', 'Generating content, this may take a few seconds...')}</p>
        <span className="skeleton" />
        <span className="skeleton" />
      </div>
    );
  else
    body = (
      <div className="note-generating">
        <NoteStatusBadge t={t} status="error" />
        <p>{t('notes', 'generation_error', 'Generation error')}</p>
      </div>
    );

  return (
    <section className="note-detail">
      <header className="note-detail-head">
        <button type="button" className="icon-button" data-tooltip={t('notes', 'back_to_list', '← Back to list')} aria-label={t('notes', 'back_to_list', '← Back to list')} onClick={onBack}>
          <ArrowLeft size={16} />
        </button>
        <span className="note-save-state" aria-live="polite">
          {saveState === 'saving' && (
            <>
              <Loader2 size={12} className="spin" /> {t('notes', 'saving_note', 'Saving…')}
            </>
          )}
          {saveState === 'error' && <span className="error">{t('notes', 'save_error', 'Error saving note')}</span>}
          {saveState === 'saved' && (
            <>
              <Check size={12} /> {t('notes', 'note_saved', 'Note saved')}
            </>
          )}
        </span>
        <span className="notes-filters-spacer" />
        <div className="chip-wrap" ref={exportMenu.ref}>
          <button type="button" className="icon-button" data-tooltip={t('notes', 'export', 'Export')} aria-label={t('notes', 'export', 'Export')} aria-expanded={exportMenu.open} onClick={() => exportMenu.setOpen(!exportMenu.open)}>
            <Download size={16} />
          </button>
          {exportMenu.open && (
            <div className="menu-popover align-end" role="menu">
              {(
                [
                  ['copy_text', 'Copy text', () => exporter.copyContent(copyText())],
                  ['copy_markdown', 'Copy as Markdown', () => exporter.copyAsMarkdown(current)],
                  ['export_pdf', 'Export as PDF', () => exporter.exportPDF(current)],
                  ['send_by_email', 'Send by email', () => exporter.sendByEmail(current)],
                ] as const
              ).map(([key, fallback, run]) => (
                <button
                  key={key}
                  type="button"
                  role="menuitem"
                  onClick={() => {
                    exportMenu.setOpen(false);
                    void run();
                  }}
                >
                  {t('notes', key, fallback)}
                </button>
              ))}
            </div>
          )}
        </div>
        <button
          type="button"
          className="icon-button"
          data-tooltip={t('notes', 'detach_tooltip', 'Detach this note in a separate window')}
          aria-label={t('notes', 'detach_tooltip', 'Detach this note in a separate window')}
          onClick={() => void windowApi.openDetachedNoteWindow({ noteId: note.id, title, width: 600, height: 700 }).catch((e: unknown) => logger.warn('Detached note window failed', { error: e }))}
        >
          <ExternalLink size={16} />
        </button>
        <button type="button" className="icon-button danger" data-tooltip={t('notes', 'delete', 'Delete')} aria-label={t('notes', 'delete', 'Delete')} onClick={onDelete}>
          <Trash2 size={16} />
        </button>
      </header>
      <input
        className="note-title-input"
        value={title}
        disabled={!editable}
        placeholder={t('notes', 'title_placeholder', 'Note title')}
        aria-label={t('notes', 'title_placeholder', 'Note title')}
        onChange={(e) => setTitle(e.target.value)}
      />
      <div className="note-chips">
        <TypeLabelChip t={t} label={typeLabel} fallback={automatic ? t('notes', 'meeting_type', 'Meeting') : t('notes', 'tab_manual', 'My notes')} onType={setTypeLabel} onCommit={commitLabel} />
        <DateChip t={t} createdAt={createdAt} onChange={setCreatedAt} />
        <TimeChip t={t} createdAt={createdAt} duration={duration} onStart={setCreatedAt} onDuration={setDuration} />
        {automatic && <NoteStatusBadge t={t} status={replaced ? 'ready' : note.status} />}
      </div>
      {hasTabs && (
        <div className="note-tabs" role="tablist">
          <button type="button" role="tab" aria-selected={tab === 'note'} onClick={() => setTab('note')}>
            {t('notes', 'tab_note', 'Note')}
          </button>
          {transcript.trim() !== '' && (
            <button type="button" role="tab" aria-selected={tab === 'transcript'} onClick={() => setTab('transcript')}>
              {t('notes', 'tab_transcript', 'Transcript')}
            </button>
          )}
          {note.qa && (
            <button type="button" role="tab" aria-selected={tab === 'qa'} onClick={() => setTab('qa')}>
              {t('notes', 'tab_qa', 'Q&A')}
            </button>
          )}
        </div>
      )}
      {automatic && transcript.trim().length >= MIN_TRANSCRIPT_FOR_REGENERATION && note.status !== 'generating' && (
        <NoteRegeneration
          t={t}
          noteId={note.id}
          disabled={saveState !== 'saved'}
          onReplace={(preview) => {
            setTitle(preview.title);
            setContent(preview.content);
            setReplaced(true);
            setTab('note');
          }}
        />
      )}
      <div className="note-body">{body}</div>
      {!automatic && !aiOpen && (
        <button type="button" className="notes-button primary note-ai-button" data-tooltip={t('notes', 'improve_with_ai', 'Improve with AI')} onClick={() => setAiOpen(true)}>
          <Sparkles size={14} /> {t('notes', 'improve_with_ai', 'Improve with AI')}
        </button>
      )}
      {!automatic && aiOpen && <NoteChatPanel t={t} noteContent={content} onApply={(html) => void applyAi(html)} onClose={() => setAiOpen(false)} />}
    </section>
  );
}
