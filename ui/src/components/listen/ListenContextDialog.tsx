// The context editor (the "context" panel): the last screen analysis, the documents and the
// description, saved by itself 800 ms after the last change and kept as a local draft until saved.
// Closing it saves what is left and, when the documents are used, asks for a fresh summary of them.
import { useCallback, useEffect, useRef, useState } from 'react';
import { realtimeApi } from '../../bridge/api/realtime';
import { useEscapeLayer } from '../../hooks/useEscapeLayer';
import { resumeApi } from '../../bridge/api/resume';
import type { ListenContext } from '../../bridge/types';
import type { Attachment, ResumeStatus } from '../../bridge/commands';
import { longContextSummary } from './contextSummary';
import { DocumentChips, ListenContextDocuments, useDocumentAdder, type DocumentAdder } from './ListenContextDocuments';
import { ListenContextSources } from './ListenContextSources';
import { listenContextDrafts, type ContextView } from './listenContextDrafts';
import type { ListenMode } from './modes';
import type { SessionToasts, Translate } from './useListenSession';

export const SAVE_QUIET_MS = 800;
export const LONG_DOCUMENTS = 15_000;

type SaveState = 'idle' | 'saving' | 'saved' | 'error';

export interface ListenContextDialogProps {
  t: Translate;
  toast: SessionToasts;
  mode: ListenMode;
  // Stores members of the context; fails (after telling the user) when the write fails.
  onSave: (members: Partial<ListenContext>, options: { silent: boolean }) => Promise<void>;
  onClearDescription: () => Promise<void>;
  onDocumentsChanged: () => void;
  onClose: () => void;
  // The guided chat of the assistant view, when the window has one.
  renderAssistant?: (props: AssistantProps) => React.ReactNode;
}

export interface AssistantProps {
  mode: ListenMode;
  // The documents' text the session would use (none in "My voice").
  material: string | null;
  adding: boolean;
  loading: boolean;
  adder: DocumentAdder;
  chips: React.ReactNode;
  onApply: (context: string) => void;
}

interface Loaded {
  resume: ResumeStatus | null;
  attachments: Attachment[];
  contextText: string | null;
}

export function ListenContextDialog({ t, toast, mode, onSave, onClearDescription, onDocumentsChanged, onClose, renderAssistant }: ListenContextDialogProps) {
  const [view, setViewState] = useState<ContextView>(() => (renderAssistant ? listenContextDrafts.view() : 'editor'));
  const [description, setDescription] = useState('');
  const [saved, setSaved] = useState<string | null>(null);
  const [docs, setDocs] = useState<Loaded>({ resume: null, attachments: [], contextText: null });
  const [loading, setLoading] = useState(true);
  const [adding, setAdding] = useState(false);
  const [saveState, setSaveState] = useState<SaveState>('idle');
  const [documentsChanged, setDocumentsChanged] = useState(false);
  const [refresh, setRefresh] = useState(0);

  // What the close step reads when the editor goes away.
  const state = useRef({ loaded: false, description: '', saved: '', touched: false, mode, docs, onSave, toast, t });
  state.current.description = description;
  state.current.mode = mode;
  state.current.docs = docs;
  state.current.onSave = onSave;
  state.current.toast = toast;
  state.current.t = t;

  // Escape closes the editor, as "Back to start" does.
  useEscapeLayer(onClose);

  const setView = (next: ContextView) => {
    listenContextDrafts.setView(next);
    setViewState(next);
  };

  const readDocuments = useCallback(async (): Promise<Loaded> => {
    const [resume, attachments, contextText] = await Promise.all([
      resumeApi.getStatus().catch(() => null),
      resumeApi.getAttachments().catch(() => [] as Attachment[]),
      resumeApi.getContext().catch(() => null),
    ]);
    return { resume: resume ?? null, attachments: Array.isArray(attachments) ? attachments : [], contextText: contextText ?? null };
  }, []);

  // Opening: the stored context and documents at once, then the draft over the stored description.
  useEffect(() => {
    let gone = false;
    void Promise.all([realtimeApi.getListenContext().catch(() => null), readDocuments()]).then(([context, loaded]) => {
      if (gone) return;
      const stored = typeof context?.description === 'string' ? context.description.trim() : '';
      const draft = listenContextDrafts.description();
      setSaved(stored);
      state.current.saved = stored;
      setDescription(draft ?? stored);
      setDocs(loaded);
      setLoading(false);
      state.current.loaded = true;
    });
    return () => {
      gone = true;
    };
  }, [readDocuments]);

  // One save at a time; a change during a save is saved after it.
  const running = useRef<Promise<void>>(Promise.resolve());
  const saveDescription = useCallback((text: string, showState: boolean): Promise<boolean> => {
    const run = async () => {
      if (text === state.current.saved) return true;
      if (showState) setSaveState('saving');
      try {
        await state.current.onSave({ description: text }, { silent: true });
      } catch {
        if (showState) setSaveState('error');
        return false;
      }
      state.current.saved = text;
      state.current.touched = true;
      setSaved(text);
      if (state.current.description.trim() === text) listenContextDrafts.clearDescription();
      if (showState) setSaveState('saved');
      return true;
    };
    const result = running.current.then(run, run);
    running.current = result.then(() => undefined);
    return result;
  }, []);

  // Automatic saving after 800 ms of quiet.
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => {
    if (loading || saved === null) return;
    const trimmed = description.trim();
    if (trimmed === saved) return;
    timer.current = setTimeout(() => {
      timer.current = null;
      void saveDescription(trimmed, true);
    }, SAVE_QUIET_MS);
    return () => {
      if (timer.current) clearTimeout(timer.current);
      timer.current = null;
    };
  }, [description, saved, loading, saveDescription]);

  // Closing: what is left is saved, then the documents' summary is refreshed when it is due.
  useEffect(
    () => () => {
      const s = state.current;
      if (!s.loaded) return;
      const trimmed = s.description.trim();
      const differed = trimmed !== s.saved;
      const hasDocuments = s.docs.resume !== null || s.docs.attachments.length > 0;
      const summaryDue = s.mode !== 'free' && hasDocuments && (s.touched || differed);
      void (async () => {
        let ok = true;
        if (differed) {
          ok = await saveDescription(trimmed, false);
          // A text that could not be saved stays as a draft for the next opening.
          if (ok) listenContextDrafts.clearDescription();
        }
        if (summaryDue) {
          try {
            if (!ok) throw new Error('context not saved');
            await resumeApi.summarizeContext(trimmed);
          } catch (e) {
            console.error('❌ summarize_listen_context failed', e);
            const long = (s.docs.contextText?.length ?? 0) > LONG_DOCUMENTS;
            s.toast.warning(
              long
                ? s.t('listen', 'context.summarize_failed_long', "Couldn't refresh the AI summary and your documents are long: Listen will only read their beginning for now. Put your key answers first, then save again.")
                : s.t('listen', 'context.summarize_failed', "Couldn't refresh the AI summary of your documents. Listen will use their full text for now — try saving again shortly."),
            );
          }
        }
      })();
    },
    [saveDescription],
  );

  const onText = (text: string) => {
    setDescription(text);
    listenContextDrafts.setDescription(text);
  };

  const documentsDone = async () => {
    const loaded = await readDocuments();
    setDocs(loaded);
    setRefresh((n) => n + 1);
    state.current.touched = true;
    setDocumentsChanged(true);
    onDocumentsChanged();
  };

  const adder = useDocumentAdder({ toast, onChanged: documentsDone, setAdding });

  const clearDescription = async () => {
    try {
      await onClearDescription();
    } catch {
      return;
    }
    setDescription('');
    setSaved('');
    state.current.saved = '';
    listenContextDrafts.clearDescription();
  };

  const removeVision = async () => {
    await onSave({ description: description.trim(), screenContext: '' }, { silent: true });
    setRefresh((n) => n + 1);
  };

  const free = mode === 'free';
  const longDocuments = !free && !documentsChanged && (docs.contextText?.length ?? 0) > LONG_DOCUMENTS;
  const summary = longContextSummary(t, mode, { hasDescription: description.trim() !== '', hasResume: docs.resume !== null, attachments: docs.attachments.length });

  return (
    <section className="listen-context" aria-label={t('listen', 'context.title', 'Context')}>
      <header className="listen-context-header">
        <h2>{t('listen', 'context.title', 'Context')}</h2>
        <p className="listen-hint">{t('listen', 'context.workspace_help', 'Give Vrix the information it should use to understand your situation and tailor its answers.')}</p>
      </header>
      <div className="listen-context-body">
        {loading ? (
          <p>{t('common', 'loading', 'Loading...')}</p>
        ) : view === 'assistant' && renderAssistant ? (
          <>
            <button type="button" className="listen-button" onClick={() => setView('editor')}>
              {t('listen', 'context.back_to_form', 'Back to the form')}
            </button>
            {renderAssistant({
              mode,
              material: free ? null : docs.contextText,
              adding,
              loading,
              adder,
              chips: free ? null : <DocumentChips t={t} resume={docs.resume} attachments={docs.attachments} adder={adder} />,
              onApply: (context) => {
                onText(context);
                setView('editor');
              },
            })}
          </>
        ) : (
          <>
            <ListenContextSources t={t} refresh={refresh} onRemoveVision={removeVision} />
            <ListenContextDocuments t={t} free={free} resume={docs.resume} attachments={docs.attachments} adding={adding} adder={adder} />
            {longDocuments && <p className="listen-hint">{t('listen', 'context.documents_too_long', 'These documents are long: Vrix only reads the beginning of them. Put your key answers first.')}</p>}
            <section className="listen-context-description">
              <header className="listen-context-section-title">
                <label htmlFor="listen-context-description">{t('listen', 'context.description_label', 'What is this for? (optional)')}</label>
                {renderAssistant && (
                  <button type="button" className="listen-button" onClick={() => setView('assistant')}>
                    {t('listen', 'context.fill_with_ai', 'Fill with AI')}
                  </button>
                )}
              </header>
              <textarea
                id="listen-context-description"
                className="listen-context-textarea"
                value={description}
                placeholder={
                  mode === 'interview'
                    ? t('listen', 'context.interview_placeholder', 'E.g. Senior product designer at a fintech company, second round with the head of design…')
                    : t('listen', 'context.general_placeholder', 'E.g. Q4 budget meeting with the marketing team; I need to defend the ad spend…')
                }
                onChange={(e) => onText(e.target.value)}
              />
            </section>
          </>
        )}
      </div>
      <footer className="listen-context-footer">
        <p className="listen-context-summary">
          {t('listen', 'context.will_use', 'Vrix will use:')} {summary}
        </p>
        <p className={saveState === 'error' ? 'listen-context-save is-error' : 'listen-context-save'} role="status">
          {saveState === 'saving'
            ? t('listen', 'context.saving', 'Saving…')
            : saveState === 'error'
              ? t('listen', 'context.save_failed', 'Not saved — check your connection')
              : `✓ ${t('listen', 'context.saved', 'Saved automatically')}`}
        </p>
        {view === 'editor' && (
          <button type="button" className="listen-button" disabled={loading || description.trim() === ''} onClick={() => void clearDescription()}>
            {t('listen', 'context.clear_all', 'Clear description')}
          </button>
        )}
        <button type="button" className="listen-start listen-context-done" onClick={onClose}>
          {t('listen', 'context.done', 'Back to start')}
        </button>
      </footer>
    </section>
  );
}
