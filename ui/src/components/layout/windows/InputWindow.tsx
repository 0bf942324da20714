// The Ask window: a top bar to drag it by, the chat, the history beside it and, later, the screen
// controls. Escape hides the window unless something above it (a menu, a rename) takes the press.
import { useCallback, useRef, useState } from 'react';
import { windowApi } from '../../../bridge/api/window';
import { useEscapeLayer } from '../../../hooks/useEscapeLayer';
import { useLocale } from '../../../i18n';
import { AskEmptyState } from '../../features/chat/AskEmptyState';
import { ChatInterface } from '../../features/chat/ChatInterface';
import { DragHandle } from '../../features/chat/DragHandle';
import { useAskChat } from '../../features/chat/useAskChat';
import '../../features/chat/ask.css';

export function InputWindow() {
  const { t } = useLocale();
  const chat = useAskChat(t);
  const [historyOpen, setHistoryOpen] = useState(false);
  const prompt = useRef<HTMLTextAreaElement>(null);

  const focusPrompt = () => requestAnimationFrame(() => prompt.current?.focus());
  const hide = () => void windowApi.closeInputWindow().catch((e) => console.error('❌ Failed to hide the Ask window:', e));

  useEscapeLayer(() => {
    // A rename field takes its own Escape.
    if (document.activeElement?.closest('.conversation-row.is-editing')) return false;
    hide();
  });

  const submit = useCallback(
    (text: string) => {
      void chat.handleSendText(chat.includeListenContext, text);
      focusPrompt();
    },
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [chat.handleSendText, chat.includeListenContext],
  );

  return (
    <div className="ask-window">
      <header className="ask-topbar draggable-area">
        <DragHandle label={t('common', 'move', 'Move')} />
        <span className="ask-title">{t('windows', 'ask_title', 'Ask')}</span>
        <span className="ask-topbar-actions no-drag">
          <button
            type="button"
            className="ask-topbar-button"
            aria-pressed={historyOpen}
            title={historyOpen ? t('conversations', 'close_sidebar', 'Close history') : t('conversations', 'open_sidebar', 'Open history')}
            onClick={() => setHistoryOpen((o) => !o)}
          >
            {historyOpen ? t('conversations', 'close_sidebar', 'Close history') : t('conversations', 'open_sidebar', 'Open history')}
          </button>
          <button type="button" className="ask-topbar-button" title={t('conversations', 'new', 'New conversation')} disabled={chat.isTextChatting} onClick={() => chat.loadConversationIntoChat(null)}>
            {t('conversations', 'new', 'New conversation')}
          </button>
          <button type="button" className="ask-topbar-button" aria-label={t('input', 'hide_window', 'Hide Ask')} title={t('input', 'hide_window', 'Hide Ask')} onClick={hide}>
            ✕
          </button>
        </span>
      </header>
      <ChatInterface
        className="ask-chat"
        messages={chat.chatMessages}
        textChatResponse={chat.textChatResponse}
        isTextChatting={chat.isTextChatting}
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
        onConversationSelected={(c) => chat.loadConversationIntoChat(c)}
        emptyStateTitle={t('context', 'ask_empty_title', 'What can I help you with?')}
        emptyStateDescription={t('context', 'ask_empty_description', 'Three ways to start. Pick one, or just type below.')}
        emptyStateContent={
          <AskEmptyState
            onAnalyzeScreen={() => {}}
            screenDisabled
            onAskQuestion={focusPrompt}
            includeListenContext={chat.includeListenContext}
            onToggleListenContext={() => chat.setIncludeListenContext(!chat.includeListenContext)}
          />
        }
        promptRef={prompt}
      />
    </div>
  );
}
