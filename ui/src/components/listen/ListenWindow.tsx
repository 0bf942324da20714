// The page of the "listen" window: its layout, the mode, the translation choice and the context
// editor. The session's state lives in the window's session store (listenSessionStore), fed by
// useListenSessionEvents; the window selects the slices it shows.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useStore } from 'zustand';
import { useShallow } from 'zustand/react/shallow';
import { realtimeApi } from '../../bridge/api/realtime';
import { windowApi } from '../../bridge/api/window';
import { settingsStore, useSettingsStore } from '../../stores/settings';
import { ReadableAnswer } from './ReadableAnswer';
import { ResizeHandle } from '../common/ResizeHandle';
import { useConversations } from '../features/chat/useConversations';
import { ListenDebugTimeline } from './ListenDebugTimeline';
import { ListenDiagnostics } from './ListenDiagnostics';
import { ListenFooter } from './ListenFooter';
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
  readStorage,
  writeStorage,
  type ListenMode,
} from './modes';
import { clampPanelPercent, contextPanelHeight, LISTEN_BOUNDS } from './sizing';
import { setWindowHeight } from '../../hooks/windowSize';
import { dockDragApi } from '../../bridge/api/desktop';
import { useAudioCheck } from './useAudioCheck';
import { useListenAutoResize } from './useListenAutoResize';
import { useListenDiagnostics } from './useListenDiagnostics';
import { useListenRequests } from './useListenRequests';
import { useListenSession, type ListenSessionServices } from './useListenSession';
import { createListenSessionStore } from './listenSessionStore';
import { useListenSessionEvents } from './useListenSessionEvents';
import { ListenSidebar } from './ListenSidebar';
import { useListenServices } from './services';
import './listen.css';
import { logFailure } from '../../lib/logger';


export function ListenWindow({ services: given }: { services?: ListenSessionServices } = {}) {
  const defaults = useListenServices();
  const services = given ?? defaults;
  const { t, toast, track } = services;
  const [store] = useState(createListenSessionStore);
  const session = store.getState;
  const rawSource = useSettingsStore((s) => s.audioSource) as string;
  const audioSource: 'system' | 'mic' = rawSource === 'system' ? 'system' : 'mic';
  const callMode = useStore(store, (s) => s.callMode);
  const mode = modeOf(rawSource, callMode);
  const debugMetrics = useMemo(() => debugMetricsOn(readStorage(DEBUG_METRICS_KEY)), []);

  const { listening, paused, answering, interrupted, elapsed, liveQuestion, liveAnswer, panel, timeline, manuallyResized, panelPercent, translation, answerView, promoteFailed, settingsReady } =
    useStore(
      store,
      useShallow((s) => ({
        listening: s.listening,
        paused: s.paused,
        answering: s.answering,
        interrupted: s.interrupted,
        elapsed: s.elapsed,
        liveQuestion: s.liveQuestion,
        liveAnswer: s.liveAnswer,
        panel: s.panel,
        timeline: s.timeline,
        manuallyResized: s.manuallyResized,
        panelPercent: s.panelPercent,
        translation: s.translation,
        answerView: s.answerView,
        promoteFailed: s.promoteFailed,
        settingsReady: s.settingsReady,
      })),
    );
  const contentRow = useRef<HTMLDivElement>(null);

  const conversations = useConversations();
  const requests = useListenRequests();
  const diagnostics = useListenDiagnostics(listening);
  const context = useListenContextIndicators();
  const spoken = useSpokenLanguages();
  const selectPanel = session().selectPanel;
  // The context editor needs room: a lower window grows, then the docked windows are laid out again.
  useEffect(() => {
    if (panel !== 'context') return;
    const needed = contextPanelHeight(window.screen?.availHeight);
    if (window.innerHeight >= needed) return;
    setWindowHeight(needed)
      .then(() => dockDragApi.reflow().catch(logFailure('❌ reflow_docked_windows failed')))
      .catch((e) => console.error('Failed to resize window:', e));
  }, [panel]);
  const check = useAudioCheck(audioSource, listening);

  const { startListening, stopListening, isStarting } = useListenSession({
    audioSource: rawSource,
    services,
    beforeStart: check.stop,
    setIsListening: session().setListening,
  });

  // The stored translation choice, read once: a language of ours turns translation on and shows it.
  useEffect(() => {
    let gone = false;
    realtimeApi
      .getListenContext()
      .then((context) => {
        const language = context?.language;
        if (gone || typeof language !== 'string' || language === NO_TRANSLATION || !isSupportedLanguage(language)) return;
        store.getState().chooseTranslation(language);
      })
      .catch((e) => console.error('❌ get_listen_context failed', e));
    return () => {
      gone = true;
    };
  }, [store]);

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
      store.getState().chooseTranslation(language);
      sentLanguage.current = store.getState().listening ? language : null;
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
    [store, t, toast, track],
  );

  const { refitAfter } = useListenAutoResize({
    manuallyResized,
    streaming: answering,
    deps: [liveQuestion !== '', liveQuestion.length, liveAnswer !== '', liveAnswer.length, Math.floor(liveAnswer.length / 50)],
  });

  useListenSessionEvents(store, { services, rawSource, conversations, refitAfter, debugMetrics });

  // The mode and the corrections act on the stored settings, not on the defaults the store starts
  // with: reading them again is cheap and settles before either runs.
  useEffect(() => {
    let gone = false;
    void settingsStore
      .getState()
      .loadSettings()
      // The store logs a failed load itself and keeps its defaults, which the mode then uses.
      .catch(() => {})
      .then(() => !gone && store.getState().setSettingsReady());
    return () => {
      gone = true;
    };
  }, [store]);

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
        store.getState().setCallMode(next);
      }
      const target = audioSourceOfMode(next);
      if (target !== rawSource) await settingsStore.getState().setAudioSource(target);
    },
    [mode, rawSource, store],
  );

  const togglePause = useCallback(async () => {
    try {
      if (paused) await realtimeApi.resume();
      else await realtimeApi.pause();
      store.getState().setPaused(!paused);
    } catch (e) {
      console.error('Error toggling pause:', e);
    }
  }, [paused, store]);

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
              onClose={session().closeContext}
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
              <ListenWaiting t={t} diagnostics={diagnostics} flags={flags} mode={mode} onOpenTranscript={() => session().showPanel('transcript')} />
            ) : shown !== null ? (
              <ListenQuestionArea
                t={t}
                store={requests}
                request={shown}
                listening={listening}
                paused={paused}
                view={answerView}
                onViewChange={session().setAnswerView}
                describeAnswerError={answerError}
                promoteFailed={promoteFailed}
                setPromoteFailed={session().setPromoteFailed}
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
          {anyPanelShown && <ListenResizeHandle percent={panelPercent} onChange={(p) => session().setPanelPercent(clampPanelPercent(p))} rowRef={contentRow} />}
          <ListenTranscriptPanel t={t} audioSource={rawSource} listening={listening} hidden={panel !== 'transcript'} onClose={() => session().showPanel('requests')} />
          <ListenTranslatePanel
            t={t}
            hidden={panel !== 'translate'}
            language={translation.enabled ? translation.language : null}
            target={target}
            question={texts.translatedQuestion}
            answer={texts.translatedAnswer}
            generating={generatingShown}
            onPick={(language) => void pickTranslation(language)}
            onClose={() => session().showPanel('requests')}
          />
          {panel === 'history' && <ListenHistoryPanel t={t} />}
          {sidePanelShown && (
            <ListenRequestsPanel
              t={t}
              requests={requests.requests}
              selectedId={shown?.id ?? null}
              onSelect={(id) => {
                requests.select(id);
                session().setPromoteFailed(false);
              }}
            />
          )}
        </div>
      </div>
      <ResizeHandle bounds={LISTEN_BOUNDS} onManualResizeStart={session().markManuallyResized} />
    </div>
  );
}
