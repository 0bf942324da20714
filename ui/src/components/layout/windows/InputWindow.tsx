// The Ask window: a top bar to drag it by, the chat, the history beside it and, later, the screen
// controls. Escape hides the window unless something above it (a menu, a rename) takes the press.
import { useCallback, useEffect, useRef, useState } from 'react';
import { windowApi } from '../../../bridge/api/window';
import { useSubscriptions } from '../../../bridge/use_subscriptions';
import { useEscapeLayer } from '../../../hooks/useEscapeLayer';
import { useToast } from '../../../hooks/useToast';
import { useLocale } from '../../../i18n';
import { ResizeHandle } from '../../common/ResizeHandle';
import { AskEmptyState } from '../../features/chat/AskEmptyState';
import { ChatInterface, type ChatMessageView } from '../../features/chat/ChatInterface';
import type { ChatConversation } from '../../features/chat/conversationService';
import { DragHandle } from '../../features/chat/DragHandle';
import { ScreenToolbar } from '../../features/chat/ScreenToolbar';
import { useAskChat } from '../../features/chat/useAskChat';
import { useAutoHeight } from '../../features/chat/useAutoHeight';
import { ATTENTION_MS, useScreenCapture } from '../../features/chat/useScreenCapture';
import '../../features/chat/ask.css';
import { logFailure } from '../../../lib/logger';

export const ASK_RESIZE_BOUNDS = { minWidth: 400, maxWidth: 1200, minHeight: 200, maxHeight: 800 } as const;

type Status = 'capturing' | 'responding' | 'thinking' | 'ready';

export function InputWindow() {
  const { t } = useLocale();
  const toast = useToast();
  const chat = useAskChat(t);
  const screen = useScreenCapture(t, toast);
  const [historyOpen, setHistoryOpen] = useState(false);
  const [temporary, setTemporary] = useState<ChatMessageView[]>([]);
  const [preparing, setPreparing] = useState(false);
  const [promptPulse, setPromptPulse] = useState(false);
  const [togglePulse, setTogglePulse] = useState(false);
  const preparingRef = useRef(false);
  const prompt = useRef<HTMLTextAreaElement>(null);
  const root = useRef<HTMLDivElement>(null);
  const scroll = useRef<HTMLDivElement>(null);

  const focusPrompt = () => requestAnimationFrame(() => prompt.current?.focus());
  const pulse = (set: (on: boolean) => void) => {
    set(true);
    setTimeout(() => set(false), ATTENTION_MS);
  };

  // A question from the prompt, a screen button or the shortcut: a screen question when forced, while
  // the screen is followed or after a capture was sent; its capture comes first.
  const startQuestion = async (text: string, forced: boolean) => {
    const question = text.trim();
    if (!question || preparingRef.current || chat.isTextChatting || screen.busyRef.current) return;
    const isScreen = forced || screen.statusRef.current.active || screen.manualRef.current !== null;
    if (!isScreen) {
      void chat.handleSendText(chat.includeListenContext, question);
      return;
    }
    preparingRef.current = true;
    setPreparing(true);
    const ms = Date.now();
    setTemporary([
      { id: `capture-${ms}`, content: question, from: 'user', timestamp: ms },
      { id: `capture-status-${ms}`, content: t('context', 'vision_status_capturing', 'Capturing screen…'), from: 'assistant', timestamp: ms },
    ]);
    // A question typed in the field leaves it while it is captured and comes back when the capture
    // gives nothing; the analysis prompt of a button or the shortcut leaves what is typed alone.
    if (!forced) chat.setInputText('');
    try {
      const capture = await screen.captureForMessage();
      if (!capture) {
        if (!forced) chat.setInputText(question);
        return;
      }
      setTemporary([]);
      preparingRef.current = false;
      setPreparing(false);
      await chat.handleSendText(chat.includeListenContext, question, capture);
    } finally {
      setTemporary([]);
      preparingRef.current = false;
      setPreparing(false);
    }
  };
  const startRef = useRef(startQuestion);
  startRef.current = startQuestion;
  const analyzeScreen = () => void startRef.current(t('context', 'screen_analysis_prompt', 'Analyze this screen. If it contains a question or task, answer or solve it directly. Choose a useful format. For code, use the programming language already asked for in this conversation, otherwise the one of the code or exercise on screen.'), true);

  // The analyse-screen shortcut: its request waits natively until this page takes it, so one made
  // while the page was loading is not lost, and is served once.
  const add = useSubscriptions();
  useEffect(() => {
    const take = () =>
      void windowApi
        .takePendingScreenAnalysis()
        .catch(() => false)
        .then((pending) => {
          if (pending === true) analyzeScreenRef.current();
        });
    add(windowApi.onScreenAnalysisRequested(take));
    take();
  }, [add]);
  const analyzeScreenRef = useRef(analyzeScreen);
  analyzeScreenRef.current = analyzeScreen;

  const screenBusy = screen.busy || preparing;
  const requesting = chat.isTextChatting || screenBusy;
  const screenMode = screen.following || screen.manualReference !== null;
  const status: Status = screenBusy ? 'capturing' : chat.isTextChatting ? (chat.textChatResponse ? 'responding' : 'thinking') : 'ready';
  const statusText: Record<Status, string> = {
    capturing: t('context', 'vision_status_capturing', 'Capturing screen…'),
    responding: t('context', 'ask_status_responding', 'Responding…'),
    thinking: t('context', 'ask_status_thinking', 'Thinking…'),
    ready: t('context', 'ask_status_ready', 'Ready'),
  };

  const messages = temporary.length ? [...chat.chatMessages, ...temporary] : chat.chatMessages;
  const height = useAutoHeight({ rootRef: root, scrollRef: scroll, empty: messages.length === 0 && !chat.textChatResponse, replyLength: chat.textChatResponse.length, messageCount: messages.length, streaming: chat.isTextChatting });

  const openConversation = (c: ChatConversation | null) => {
    if (preparingRef.current || chat.isTextChatting || screen.busyRef.current) return;
    void screen.clear().catch(logFailure('❌ the previous capture was not cleared'));
    chat.loadConversationIntoChat(c);
  };
  const hide = () => void windowApi.closeInputWindow().catch((e) => console.error('❌ Failed to hide the Ask window:', e));

  useEscapeLayer(() => {
    // A rename field takes its own Escape.
    if (document.activeElement?.closest('.conversation-row.is-editing')) return false;
    hide();
  });

  const submit = useCallback((text: string) => {
    void startRef.current(text, false);
    focusPrompt();
  }, []);

  return (
    <div className="ask-window" ref={root}>
      <header className="ask-topbar draggable-area">
        <DragHandle label={t('common', 'move', 'Move')} />
        <span className={`ask-status is-${status}`} role="status">
          <span className="ask-status-dot" aria-hidden="true" />
          {statusText[status]}
        </span>
        <span className="ask-topbar-actions no-drag">
          <button
            type="button"
            className="ask-topbar-button"
            aria-pressed={historyOpen}
            data-tooltip={historyOpen ? t('conversations', 'close_sidebar', 'Close history') : t('conversations', 'open_sidebar', 'Open history')}
            onClick={() => setHistoryOpen((o) => !o)}
          >
            {historyOpen ? t('conversations', 'close_sidebar', 'Close history') : t('conversations', 'open_sidebar', 'Open history')}
          </button>
          <button type="button" className="ask-topbar-button" data-tooltip={t('conversations', 'new', 'New conversation')} disabled={requesting} onClick={() => openConversation(null)}>
            {t('conversations', 'new', 'New conversation')}
          </button>
          <button type="button" className="ask-topbar-button" aria-label={t('input', 'hide_window', 'Hide Ask')} data-tooltip={t('input', 'hide_window', 'Hide Ask')} onClick={hide}>
            ✕
          </button>
        </span>
      </header>
      <ChatInterface
        messages={messages}
        textChatResponse={chat.textChatResponse}
        isTextChatting={requesting}
        inputText={chat.inputText}
        setInputText={chat.setInputText}
        onSubmit={submit}
        placeholder={t('context', 'ask_placeholder', 'Ask anything...')}
        includeListenContext={chat.includeListenContext}
        onIncludeListenContextChange={chat.setIncludeListenContext}
        showConversationSidebar
        historyWindowAnchor="input"
        historyOpen={historyOpen}
        onHistoryOpenChange={setHistoryOpen}
        conversationType="ask"
        onConversationSelected={openConversation}
        neutralUserMessages
        chatScrollRef={scroll}
        showModelSelector={!screenMode}
        highlightListenContextToggle={togglePulse}
        extraToolbarContent={
          <ScreenToolbar
            monitors={screen.monitors}
            monitorId={screen.monitorId}
            attention={screen.monitorAttention.active}
            following={screen.following}
            error={screen.status.error}
            busy={screenBusy}
            requesting={chat.isTextChatting}
            onOpenPicker={() => void screen.refreshMonitors(false)}
            onSelect={(id) => void screen.selectMonitor(id)}
            onAnalyze={analyzeScreen}
            onToggleFollow={() => void screen.toggle()}
          />
        }
        emptyStateTitle={t('context', 'ask_empty_title', 'What can I help you with?')}
        emptyStateDescription={t('context', 'ask_empty_description', 'Three ways to start. Pick one, or just type below.')}
        emptyStateContent={
          <AskEmptyState
            onAnalyzeScreen={analyzeScreen}
            screenDisabled={requesting}
            onAskQuestion={() => {
              focusPrompt();
              pulse(setPromptPulse);
            }}
            includeListenContext={chat.includeListenContext}
            onToggleListenContext={() => {
              chat.setIncludeListenContext(!chat.includeListenContext);
              pulse(setTogglePulse);
            }}
          />
        }
        promptRef={prompt}
        className={['ask-chat', promptPulse ? 'is-prompt-pulsing' : ''].filter(Boolean).join(' ')}
      />
      <ResizeHandle bounds={ASK_RESIZE_BOUNDS} onManualResizeStart={height.onManualResizeStart} />
    </div>
  );
}
