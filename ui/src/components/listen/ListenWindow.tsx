// The page of the "listen" window: the session's state, every session event, the clock, the mode,
// the end-of-session note and the saving of answered questions.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { authApi } from '../../bridge/api/auth';
import { notesApi } from '../../bridge/api/notes';
import { realtimeApi } from '../../bridge/api/realtime';
import { windowApi } from '../../bridge/api/window';
import { onSignal } from '../../bridge/api/subscribe';
import type { AnswerChunk, AnswerEnd, AnswerStart, QuestionPromoted, QuestionTimeline, TranscriptItem } from '../../bridge/types';
import { useSubscriptions } from '../../bridge/use_subscriptions';
import { settingsStore, useSettingsStore } from '../../stores/settings';
import { ReadableAnswer } from './ReadableAnswer';
import { ResizeHandle } from '../common/ResizeHandle';
import { useConversations } from '../features/chat/useConversations';
import { ListenDebugTimeline } from './ListenDebugTimeline';
import { ListenDiagnostics } from './ListenDiagnostics';
import { ListenFooter } from './ListenFooter';
import type { AnswerView } from './ListenAnswer';
import { ListenQuestionArea } from './ListenQuestionArea';
import { ListenRequestsPanel } from './ListenRequestsPanel';
import { ListenHistoryPanel } from './ListenHistoryPanel';
import { ListenResizeHandle } from './ListenResizeHandle';
import { ListenTranscriptPanel } from './ListenTranscriptPanel';
import { languageName, ListenTranslatePanel, NO_TRANSLATION } from './ListenTranslatePanel';
import { isSupportedLanguage } from '../../i18n/languages';
import { shownTexts } from './translation';
import { ListenReady } from './ListenReady';
import { ListenContextDialog } from './ListenContextDialog';
import { ContextSetupChat } from './ContextSetupChat';
import { shortContextSummary } from './contextSummary';
import { useListenContextIndicators } from './useListenContextIndicators';
import { useSpokenLanguages } from './useSpokenLanguages';
import type { ListenContext } from '../../bridge/types';
import { ListenSidebar, type SidePanel } from './ListenSidebar';
import { ListenWaiting } from './ListenWaiting';
import {
  AUDIO_SOURCE_OVERRIDE_KEY,
  audioSourceOfMode,
  audioSourceOverrideOf,
  CALL_MODE_KEY,
  contextModeOf,
  correctedAudioSource,
  DEBUG_METRICS_KEY,
  debugMetricsOn,
  modeOf,
  readCallMode,
  readStorage,
  writeStorage,
  type ListenMode,
} from './modes';
import { buildNoteQa, serializeNoteQa } from './noteQA';
import { clampPanelPercent, contextPanelHeight, LISTEN_BOUNDS, PANEL_START_PERCENT } from './sizing';
import { setWindowHeight } from '../../hooks/windowSize';
import { dockDragApi } from '../../bridge/api/desktop';
import { isTimelineRow, mergeTimeline } from './timeline';
import { isTranscriptItem, mergeTranscriptItem, noteTranscript, sourceOfAudio, type TranscriptEntry } from './transcript';
import { useAudioCheck } from './useAudioCheck';
import { useListenAutoResize } from './useListenAutoResize';
import { useListenDiagnostics } from './useListenDiagnostics';
import { useListenRequests } from './useListenRequests';
import { LONG_TOAST_MS, useListenSession, type ListenSessionServices } from './useListenSession';
import { useListenServices } from './services';
import './listen.css';


const blank = (v: unknown) => typeof v !== 'string' || v.trim() === '';
const SESSION_STOPPED_EVENT = 'listen.session_stopped';

export function ListenWindow({ services: given }: { services?: ListenSessionServices } = {}) {
  const defaults = useListenServices();
  const services = given ?? defaults;
  const { t, toast, track } = services;
  const rawSource = useSettingsStore((s) => s.audioSource) as string;
  const audioSource: 'system' | 'mic' = rawSource === 'system' ? 'system' : 'mic';
  const [callMode, setCallMode] = useState(readCallMode);
  const mode = modeOf(rawSource, callMode);
  const debugMetrics = useMemo(() => debugMetricsOn(readStorage(DEBUG_METRICS_KEY)), []);

  const [listening, setListeningState] = useState(false);
  const [paused, setPaused] = useState(false);
  const [answering, setAnswering] = useState(false);
  const [interrupted, setInterrupted] = useState(false);
  const [startedAt, setStartedAt] = useState<number | null>(null);
  const [elapsed, setElapsed] = useState(0);
  const [liveQuestion, setLiveQuestion] = useState('');
  const [liveAnswer, setLiveAnswer] = useState('');
  const [panel, setPanel] = useState<SidePanel>('requests');
  const [timeline, setTimeline] = useState<QuestionTimeline[]>([]);
  const [manuallyResized, setManuallyResized] = useState(false);
  const [panelPercent, setPanelPercent] = useState(PANEL_START_PERCENT);
  const contentRow = useRef<HTMLDivElement>(null);
  // Translation: on or off, and the picker's language.
  const [translation, setTranslation] = useState<{ enabled: boolean; language: string | null }>({ enabled: false, language: null });

  const transcript = useRef<TranscriptEntry[]>([]);
  const noteTaken = useRef(false);
  const conversationId = useRef<string | null>(null);
  const saving = useRef<Promise<void>>(Promise.resolve());
  // The session that just ended, as it was when listening ended (before the clock reset).
  const session = useRef<{ startedAt: number | null; elapsed: number }>({ startedAt: null, elapsed: 0 });
  const lastEnded = useRef<{ startedAt: number | null; elapsed: number }>({ startedAt: null, elapsed: 0 });

  const conversations = useConversations();
  const requests = useListenRequests();
  const [answerView, setAnswerView] = useState<AnswerView>('full');
  const [promoteFailed, setPromoteFailed] = useState(false);
  const diagnostics = useListenDiagnostics(listening);
  const context = useListenContextIndicators();
  const spoken = useSpokenLanguages();
  // Closing the context editor returns to the panel shown before it.
  const beforeContext = useRef<SidePanel>('requests');
  const selectPanel = useCallback((next: SidePanel) => {
    setPanel((current) => {
      if (next === 'context' && current !== 'context') beforeContext.current = current;
      return next;
    });
  }, []);
  // The context editor needs room: a lower window grows, then the docked windows are laid out again.
  useEffect(() => {
    if (panel !== 'context') return;
    const needed = contextPanelHeight(window.screen?.availHeight);
    if (window.innerHeight >= needed) return;
    setWindowHeight(needed)
      .then(() => dockDragApi.reflow().catch(() => {}))
      .catch((e) => console.error('Failed to resize window:', e));
  }, [panel]);
  const closeContext = useCallback(() => setPanel((current) => (current === 'context' ? beforeContext.current : current)), []);
  const check = useAudioCheck(audioSource, listening);

  const listeningNow = useRef(false);
  const setListening = useCallback((on: boolean) => {
    const was = listeningNow.current;
    listeningNow.current = on;
    if (on && !was) {
      const now = Date.now();
      session.current = { startedAt: now, elapsed: 0 };
      setStartedAt(now);
      setElapsed(0);
      setPanel('requests');
    } else if (!on && was) {
      const s = session.current;
      lastEnded.current = { startedAt: s.startedAt, elapsed: s.startedAt === null ? 0 : Math.floor((Date.now() - s.startedAt) / 1000) };
      session.current = { startedAt: null, elapsed: 0 };
      setStartedAt(null);
      setElapsed(0);
    }
    setListeningState(on);
  }, []);

  const { startListening, stopListening, isStarting } = useListenSession({
    audioSource: rawSource,
    services,
    beforeStart: check.stop,
    setIsListening: setListening,
  });

  // The clock of the running session.
  useEffect(() => {
    if (!listening || startedAt === null) return;
    const tick = () => setElapsed(Math.floor((Date.now() - startedAt) / 1000));
    tick();
    const timer = setInterval(tick, 1_000);
    return () => clearInterval(timer);
  }, [listening, startedAt]);

  // The stored translation choice, read once: a language of ours turns translation on and shows it.
  useEffect(() => {
    let gone = false;
    realtimeApi
      .getListenContext()
      .then((context) => {
        const language = context?.language;
        if (gone || typeof language !== 'string' || language === NO_TRANSLATION || !isSupportedLanguage(language)) return;
        setTranslation({ enabled: true, language });
        setPanel('translate');
      })
      .catch((e) => console.error('❌ get_listen_context failed', e));
    return () => {
      gone = true;
    };
  }, []);

  // A session hears the translation language when it starts and whenever it changes; the picker
  // sends its own choice, so a language already sent in this session is not sent again.
  const preferred = listening && translation.enabled ? translation.language : null;
  const sentLanguage = useRef<string | null>(null);
  useEffect(() => {
    if (!listening) sentLanguage.current = null;
    if (preferred === null || preferred === sentLanguage.current) return;
    sentLanguage.current = preferred;
    realtimeApi.setPreferredLanguage(preferred).catch((e) => console.error('❌ set_preferred_language failed', e));
  }, [listening, preferred]);

  const pickTranslation = useCallback(
    async (language: string | null) => {
      if (language !== null) {
        setTranslation({ enabled: true, language });
        setPanel('translate');
      } else {
        setTranslation({ enabled: false, language: null });
        setPanel((p) => (p === 'translate' ? null : p));
      }
      sentLanguage.current = listeningNow.current ? language : null;
      try {
        await realtimeApi.setPreferredLanguage(language ?? NO_TRANSLATION);
        if (language !== null) {
          track('listen.translation_toggled', { enabled: true, language });
          toast.success?.(`${t('listen', 'translation_on', 'Translation ON')} (${languageName(language)})`);
        } else {
          track('listen.translation_toggled', { enabled: false });
          toast.success?.(t('listen', 'translation_off', 'Translation OFF'));
        }
      } catch (e) {
        console.error('❌ set_preferred_language failed', e);
        toast.error(language !== null ? t('listen', 'translation_apply_failed', 'Unable to apply translation language') : t('listen', 'translation_disable_failed', 'Unable to disable translation'));
      }
    },
    [t, toast, track],
  );

  const { refitAfter } = useListenAutoResize({
    manuallyResized,
    streaming: answering,
    deps: [liveQuestion !== '', liveQuestion.length, liveAnswer !== '', liveAnswer.length, Math.floor(liveAnswer.length / 50)],
  });

  // The latest values for handlers subscribed once at mount.
  const describeAnswerError = services.describeAnswerError;
  const latest = useRef({ rawSource, t, toast, track, describeAnswerError, conversations, refitAfter, setListening });
  latest.current = { rawSource, t, toast, track, describeAnswerError, conversations, refitAfter, setListening };

  const savePair = useCallback((question: string, answer: string) => {
    const run = async () => {
      const { conversations: c } = latest.current;
      const now = Date.now();
      const user = { role: 'user', content: question, timestamp: now, type: 'audio' };
      const assistant = { role: 'assistant', content: answer, timestamp: now + 1, type: 'audio' };
      try {
        if (!conversationId.current) {
          const created = await c.createConversation(c.generateTitle([user]), 'listen', user);
          if (!created) throw new Error(c.error ?? 'create_conversation failed');
          conversationId.current = created.id;
          if (!(await c.addMessage(created.id, assistant))) throw new Error('add_message failed');
        } else {
          const id = conversationId.current;
          if (!(await c.addMessage(id, user)) || !(await c.addMessage(id, assistant))) throw new Error('add_message failed');
        }
      } catch (e) {
        console.error('Failed to persist Listen Q&A pair:', e);
      }
    };
    saving.current = saving.current.then(run, run);
  }, []);

  const takeNote = useCallback(async () => {
    const { track: send, toast: show, t: tr } = latest.current;
    const ended = lastEnded.current;
    // A later disconnect without a session in between reports no duration of its own.
    lastEnded.current = { startedAt: null, elapsed: 0 };
    const entries = transcript.current;
    send(SESSION_STOPPED_EVENT, { durationSec: ended.elapsed, hadTranscript: entries.length > 0 });
    const text = noteTranscript(entries);
    if (text.trim() === '' || noteTaken.current) return;
    noteTaken.current = true;
    let qa: string | undefined;
    try {
      qa = serializeNoteQa(buildNoteQa(await realtimeApi.getRequests()));
    } catch (e) {
      console.error('❌ get_listen_requests failed', e);
      qa = undefined;
    }
    let token = '';
    try {
      token = (await authApi.getAuthState())?.token ?? '';
    } catch {
      token = '';
    }
    try {
      await notesApi.generateNoteFromTranscript(text, token, ended.elapsed, ended.startedAt ?? undefined, qa);
      send('notes.created_auto', { transcriptLength: text.length });
    } catch (e) {
      console.error('❌ generate_note_from_transcript failed', e);
      send('notes.create_auto_failed');
      show.error(tr('notes', 'generation_error', 'Generation error'));
    }
  }, []);

  const add = useSubscriptions();
  useEffect(() => {
    const onTranscript = (item: TranscriptItem) => {
      if (!isTranscriptItem(item)) return;
      transcript.current = mergeTranscriptItem(transcript.current, item, sourceOfAudio(latest.current.rawSource));
      if (item.isFinal) latest.current.refitAfter(100);
    };
    add(
      realtimeApi.onConnected(() => {
        latest.current.setListening(true);
        setInterrupted(false);
        transcript.current = [];
        noteTaken.current = false;
        setLiveQuestion('');
        setLiveAnswer('');
        conversationId.current = null;
        setTimeline([]);
      }),
    );
    add(
      realtimeApi.onDisconnected(() => {
        latest.current.setListening(false);
        setAnswering(false);
        setPaused(false);
        void takeNote();
      }),
    );
    add(realtimeApi.onTransportInterrupted(() => setInterrupted(true)));
    add(
      realtimeApi.onQuestionPromoted((p: QuestionPromoted) => {
        if (typeof p?.question !== 'string') return;
        setLiveQuestion(p.question);
        setLiveAnswer('');
      }),
    );
    add(realtimeApi.onTranscriptDelta(onTranscript));
    add(realtimeApi.onTranscriptFinal(onTranscript));
    add(
      realtimeApi.onAnswerStart((p: AnswerStart) => {
        setLiveQuestion(typeof p?.question === 'string' ? p.question : '');
        setLiveAnswer('');
        setAnswering(true);
        latest.current.refitAfter(100);
      }),
    );
    add(
      realtimeApi.onAnswerChunk((p: AnswerChunk) => {
        if (typeof p?.accumulated !== 'string') return;
        setLiveAnswer(p.accumulated);
        latest.current.refitAfter(50);
      }),
    );
    add(
      realtimeApi.onAnswerEnd((p: AnswerEnd) => {
        const question = typeof p?.question === 'string' ? p.question : '';
        setLiveQuestion(question);
        if (!blank(p?.answer)) {
          setLiveAnswer(p.answer);
          savePair(question, p.answer);
        }
        setAnswering(false);
        latest.current.refitAfter(100);
      }),
    );
    add(
      realtimeApi.onAnswerError((text) => {
        const { t: tr, describeAnswerError } = latest.current;
        setLiveAnswer(describeAnswerError ? describeAnswerError(String(text ?? '')) : tr('errors', 'listen_answer_error', 'An error occurred during the response.'));
        setAnswering(false);
      }),
    );
    add(realtimeApi.onAnswerInterrupted(() => setAnswering(false)));
    // Capture failures are told to the user; the native side decides whether the session goes on.
    const longError = (key: string, fallback: string) => () => {
      const { t: tr, toast: show } = latest.current;
      show.error(tr('errors', key, fallback), LONG_TOAST_MS);
    };
    add(
      realtimeApi.onMicCaptureFailed(
        longError('listen_mic_capture_died', 'Microphone capture stopped unexpectedly. Please restart Listen — if this keeps happening, check your microphone in System Settings.'),
      ),
    );
    add(
      realtimeApi.onSystemAudioCaptureDied(
        longError('listen_system_audio_capture_died', 'System audio capture stopped unexpectedly. Please restart Listen — if this keeps happening, try a different audio output device.'),
      ),
    );
    add(
      realtimeApi.onServiceUnavailable(() => {
        const { t: tr, toast: show, track: send, rawSource: source } = latest.current;
        show.error(tr('errors', 'listen_service_unavailable', 'Listen is temporarily unavailable on our side. Please try again in a few minutes.'), LONG_TOAST_MS);
        send('listen.service_unavailable', { audioSource: source });
      }),
    );
    if (debugMetrics)
      add(
        realtimeApi.onQuestionTimeline((row) => {
          if (isTimelineRow(row)) setTimeline((rows) => mergeTimeline(rows, row));
        }),
      );
    add(onSignal('listen:close-requested', () => void windowApi.closeListenWindow().catch((e) => console.error('❌ close_listen_window failed', e))));
  }, [add, debugMetrics, savePair, takeNote]);

  // The mode and the corrections act on the stored settings, not on the defaults the store starts
  // with: reading them again is cheap and settles before either runs.
  const [settingsReady, setSettingsReady] = useState(false);
  useEffect(() => {
    let gone = false;
    void settingsStore
      .getState()
      .loadSettings()
      .catch(() => {})
      .then(() => !gone && setSettingsReady(true));
    return () => {
      gone = true;
    };
  }, []);

  // The audio-source corrections of a window's load, each tried until it succeeds once.
  const corrected = useRef(false);
  useEffect(() => {
    if (!settingsReady || corrected.current) return;
    const override = audioSourceOverrideOf(readStorage(AUDIO_SOURCE_OVERRIDE_KEY));
    const target = correctedAudioSource(rawSource, override);
    if (target === null) {
      corrected.current = true;
      return;
    }
    corrected.current = true;
    void settingsStore
      .getState()
      .setAudioSource(target as 'mic' | 'system')
      .then((ok: boolean) => {
        if (!ok) corrected.current = false;
      });
  }, [rawSource, settingsReady]);

  // The native side hears the mode at load and at every change.
  useEffect(() => {
    if (!settingsReady) return;
    realtimeApi.updateListenContext({ mode: contextModeOf(mode) }).catch((e) => console.error('Failed to sync Listen mode context:', e));
  }, [mode, settingsReady]);

  const selectMode = useCallback(
    async (next: ListenMode) => {
      if (next === mode) return;
      if (next !== 'free') {
        writeStorage(CALL_MODE_KEY, next);
        setCallMode(next);
      }
      const target = audioSourceOfMode(next);
      if (target !== rawSource) await settingsStore.getState().setAudioSource(target);
    },
    [mode, rawSource],
  );

  const togglePause = useCallback(async () => {
    try {
      if (paused) await realtimeApi.resume();
      else await realtimeApi.pause();
      setPaused(!paused);
    } catch (e) {
      console.error('Error toggling pause:', e);
    }
  }, [paused]);

  const openPractice = useCallback(() => {
    windowApi.openPracticeWindow().catch((e) => console.error('❌ open_practice_window failed', e));
  }, []);

  const refreshContext = context.refresh;
  const saveContext = useCallback(
    async (members: Partial<ListenContext>, { silent }: { silent: boolean }) => {
      try {
        await realtimeApi.updateListenContext(members);
      } catch (e) {
        console.error('❌ update_listen_context failed', e);
        toast.error(t('listen', 'context_update_failed', 'Context update failed'));
        throw e;
      }
      refreshContext();
      if (!silent) toast.success?.(t('listen', 'context.apply_button', 'Apply'));
    },
    [refreshContext, t, toast],
  );
  const clearContextDescription = useCallback(async () => {
    try {
      await realtimeApi.updateListenContext({ description: '' });
    } catch (e) {
      console.error('❌ update_listen_context failed', e);
      toast.error(t('listen', 'context_update_failed', 'Context update failed'));
      throw e;
    }
    refreshContext();
    toast.success?.(t('listen', 'context.clear_button', 'Clear'));
  }, [refreshContext, t, toast]);
  const contextSummary = shortContextSummary(t, mode, context.indicators);

  const flags = { listening, isStarting, paused, answering };
  const shown = requests.selected;
  // The live question stands in only while following and before the list has any request.
  const liveShown = shown === null && requests.following && requests.requests.length === 0 && liveQuestion.trim() !== '';
  const questionShown = shown !== null || liveShown;
  const readyShown = !listening && !questionShown;
  const sidePanelShown = panel === 'requests' && !(readyShown && requests.requests.length === 0);
  const anyPanelShown = sidePanelShown || panel === 'transcript' || panel === 'translate' || panel === 'history';
  // The translation target: the shown request's own, else the picker's (for the live answer).
  const target = shown !== null ? (shown.translationLanguage ?? null) : translation.enabled ? translation.language : null;
  const texts = shown !== null ? shownTexts(shown.question, shown.answer, target, shown.status !== 'generating') : shownTexts(liveQuestion, liveAnswer, target, !answering);
  const generatingShown = shown !== null ? shown.status === 'generating' : answering;
  const answerError = services.describeAnswerError ?? ((text: string) => (text ? t('errors', 'listen_answer_error', 'An error occurred during the response.') : ''));

  return (
    <div className="listen-window">
      <div className="listen-card">
        <header className="listen-header draggable-area">
          <span className="listen-drag-bar" aria-hidden="true" />
          <ListenDiagnostics t={t} diagnostics={diagnostics} flags={flags} />
          {debugMetrics && <ListenDebugTimeline rows={timeline} />}
        </header>
        <div className="listen-content" ref={contentRow} style={{ '--listen-panel-width': `${panelPercent}%` } as React.CSSProperties}>
          <ListenSidebar t={t} panel={panel} onSelect={selectPanel} translating={translation.enabled} hasContext={context.indicators.hasContext} />
          {panel === 'context' && (
            <ListenContextDialog
              t={t}
              toast={toast}
              mode={mode}
              onSave={saveContext}
              onClearDescription={clearContextDescription}
              onDocumentsChanged={refreshContext}
              onClose={closeContext}
              renderAssistant={(assistant) => <ContextSetupChat t={t} {...assistant} />}
            />
          )}
          <main className="listen-main" hidden={panel === 'context'}>
            {readyShown ? (
              <ListenReady
                t={t}
                mode={mode}
                onSelectMode={(m) => void selectMode(m)}
                isStarting={isStarting}
                onStart={() => void startListening()}
                startBlocked={spoken.pending}
                contextSummary={contextSummary}
                onOpenContext={() => selectPanel('context')}
              />
            ) : !questionShown ? (
              <ListenWaiting t={t} diagnostics={diagnostics} flags={flags} mode={mode} onOpenTranscript={() => setPanel('transcript')} />
            ) : shown !== null ? (
              <ListenQuestionArea
                t={t}
                store={requests}
                request={shown}
                listening={listening}
                paused={paused}
                view={answerView}
                onViewChange={setAnswerView}
                describeAnswerError={answerError}
                promoteFailed={promoteFailed}
                setPromoteFailed={setPromoteFailed}
                shownQuestion={texts.question}
                shownAnswer={texts.answer}
              />
            ) : (
              <section className="listen-live" data-answer-scroll>
                <h2 className="listen-live-question">{texts.question}</h2>
                {texts.answer !== '' ? (
                  <ReadableAnswer className="listen-live-answer" answer={texts.answer} streaming={answering} />
                ) : (
                  answering && <p className="listen-live-answer">{t('listen', 'generating_response', 'Generating response...')}</p>
                )}
              </section>
            )}
            <ListenFooter
              t={t}
              listening={listening}
              isStarting={isStarting}
              paused={paused}
              interrupted={interrupted}
              elapsed={elapsed}
              readyShown={readyShown}
              mode={mode}
              audioSource={audioSource}
              check={check}
              onStart={() => void startListening()}
              onStop={stopListening}
              onTogglePause={() => void togglePause()}
              onSelectMode={(m) => void selectMode(m)}
              onPractice={openPractice}
              contextSummary={contextSummary}
              spoken={spoken}
            />
          </main>
          {anyPanelShown && <ListenResizeHandle percent={panelPercent} onChange={(p) => setPanelPercent(clampPanelPercent(p))} rowRef={contentRow} />}
          <ListenTranscriptPanel t={t} audioSource={rawSource} listening={listening} hidden={panel !== 'transcript'} onClose={() => setPanel('requests')} />
          <ListenTranslatePanel
            t={t}
            hidden={panel !== 'translate'}
            language={translation.enabled ? translation.language : null}
            target={target}
            question={texts.translatedQuestion}
            answer={texts.translatedAnswer}
            generating={generatingShown}
            onPick={(language) => void pickTranslation(language)}
            onClose={() => setPanel('requests')}
          />
          {panel === 'history' && <ListenHistoryPanel t={t} />}
          {sidePanelShown && (
            <ListenRequestsPanel
              t={t}
              requests={requests.requests}
              selectedId={shown?.id ?? null}
              onSelect={(id) => {
                requests.select(id);
                setPromoteFailed(false);
              }}
            />
          )}
        </div>
      </div>
      <ResizeHandle bounds={LISTEN_BOUNDS} onManualResizeStart={() => setManuallyResized(true)} />
    </div>
  );
}
