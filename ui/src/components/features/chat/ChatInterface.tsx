// The chat surface of the Ask window and the Listen context chat. It keeps no conversation of its
// own: the host passes the messages, the prompt text and the request flag, and decides what a
// submit does.
import { Ear, EarOff } from 'lucide-react';
import { useRef, useState, type ReactNode, type RefObject } from 'react';
import { useLocale } from '../../../i18n';
import { Conversation } from '../../ai-elements/conversation';
import { initials, Message } from '../../ai-elements/message';
import { PromptInput } from '../../ai-elements/prompt-input';
import { Response } from '../../ai-elements/response';
import { AskModelSelector } from './AskModelSelector';
import type { ChatConversation } from './conversationService';
import { HistorySidePanel, useHistoryWindowWidth } from './HistorySidePanel';
import { SuggestionsBar } from './SuggestionsBar';
import { ToolbarIconButton } from './ToolbarIconButton';
import { useSlowFirstToken } from './useSlowFirstToken';
import './chat.css';

export interface ChatMessageView {
  id: string;
  content: string;
  from: 'user' | 'assistant';
  timestamp: Date | number;
  metadata?: { tokensUsed?: number; model?: string; responseLimited?: boolean };
}

export interface ChatInterfaceProps {
  textChatResponse?: string;
  inputText?: string;
  setInputText?: (text: string) => void;
  onSubmit?: (text: string) => void;
  isTextChatting?: boolean;
  messages?: readonly ChatMessageView[];
  placeholder?: string;
  suggestions?: readonly string[];
  onSuggestionClick?: (text: string) => void;
  suggestionVariant?: string;
  showSuggestions?: boolean;
  showListenContext?: boolean;
  includeListenContext?: boolean;
  onIncludeListenContextChange?: (on: boolean) => void;
  highlightListenContextToggle?: boolean;
  showModelSelector?: boolean;
  modelContext?: string;
  // Disables the model selector beyond a running request (a screen capture, say).
  modelSelectorDisabled?: boolean;
  showConversationSidebar?: boolean;
  historyWindowAnchor?: string;
  historyOpen?: boolean;
  onHistoryOpenChange?: (open: boolean) => void;
  conversationType?: string;
  onConversationSelected?: (c: ChatConversation) => void;
  historyEmptyState?: ReactNode;
  neutralUserMessages?: boolean;
  userName?: string;
  emptyStateTitle?: string;
  emptyStateDescription?: string;
  emptyStateContent?: ReactNode;
  extraToolbarContent?: ReactNode;
  extraInputContent?: ReactNode;
  inputStartContent?: ReactNode;
  inputAttachmentPreview?: ReactNode;
  chatScrollRef?: RefObject<HTMLDivElement | null>;
  chatEndRef?: RefObject<HTMLDivElement | null>;
  promptRef?: RefObject<HTMLTextAreaElement | null>;
  // Actions under one finished assistant reply (the note rewrite's Apply, say); never shown under
  // the reply that is still streaming or one that is still empty.
  renderMessageActions?: (message: ChatMessageView) => ReactNode;
  className?: string;
}

function Mark({ sliding }: { sliding?: boolean }) {
  return (
    <span className={['chat-mark', sliding ? 'is-sliding' : ''].filter(Boolean).join(' ')} aria-hidden="true">
      ✦
    </span>
  );
}

export function ChatInterface(props: ChatInterfaceProps) {
  const { t } = useLocale();
  const {
    textChatResponse = '',
    inputText = '',
    setInputText,
    onSubmit,
    isTextChatting = false,
    messages = [],
    suggestions = [],
    showSuggestions = true,
    showListenContext = true,
    showModelSelector = true,
    modelContext = 'text',
  } = props;
  const [ownListenContext, setOwnListenContext] = useState(true);
  const listenContext = props.includeListenContext ?? ownListenContext;
  const setListenContext = (on: boolean) => {
    if (props.includeListenContext === undefined) setOwnListenContext(on);
    props.onIncludeListenContextChange?.(on);
  };
  const ownScroll = useRef<HTMLDivElement>(null);
  const scrollRef = props.chatScrollRef ?? ownScroll;
  const contentRef = useRef<HTMLDivElement>(null);
  const rowRef = useRef<HTMLDivElement>(null);

  const lastAssistant = [...messages].reverse().find((m) => m.from === 'assistant');
  const streamingText = textChatResponse || (isTextChatting ? (lastAssistant?.content ?? '') : '');
  const slow = useSlowFirstToken(isTextChatting, streamingText !== '');

  const sidebar = !!props.showConversationSidebar && !!props.historyWindowAnchor;
  const historyOpen = sidebar && !!props.historyOpen;
  useHistoryWindowWidth(sidebar, historyOpen);

  const empty = !!props.emptyStateTitle && messages.length === 0 && textChatResponse === '' && !isTextChatting;
  const avatarText = initials(props.userName, t('input', 'user_avatar', 'ME'));
  const placeholder = props.placeholder ?? t('input', 'chat_placeholder', 'Ask anything...');

  const submit = () => {
    const text = inputText.trim();
    if (!text || isTextChatting) return;
    onSubmit?.(text);
  };

  return (
    <div className={['chat-interface', props.className].filter(Boolean).join(' ')}>
      <div className="chat-row" ref={rowRef}>
        <div className="chat-main">
          <Conversation scrollRef={scrollRef} contentRef={contentRef} content={streamingText} count={messages.length} streaming={isTextChatting}>
            {messages.map((m, i) => {
              if (m.from === 'user')
                return (
                  <Message key={m.id} from="user" avatar={<span className={['chat-user-avatar', props.neutralUserMessages ? 'is-neutral' : ''].filter(Boolean).join(' ')}>{avatarText}</span>}>
                    <p className="chat-user-text">{m.content}</p>
                  </Message>
                );
              const streaming = isTextChatting && i === messages.length - 1;
              return (
                <Message key={m.id} from="assistant" avatar={<Mark sliding={m.content === ''} />}>
                  {m.content === '' ? (
                    <div className="chat-thinking" role="status">
                      <span>{t('common', 'thinking', 'Thinking...')}</span>
                      {slow && streaming && <span className="chat-slow-hint">{t('context', 'text_slow_hint', 'First token is slower than usual, response is on the way...')}</span>}
                    </div>
                  ) : (
                    <>
                      <Response streaming={streaming}>{m.content}</Response>
                      {m.metadata?.responseLimited && <p className="chat-limited">{t('context', 'response_limited', 'Response reached its length limit. You can ask to continue.')}</p>}
                      {!streaming && props.renderMessageActions && <div className="chat-message-actions">{props.renderMessageActions(m)}</div>}
                    </>
                  )}
                </Message>
              );
            })}
            <div ref={props.chatEndRef} className="chat-end" />
          </Conversation>
          {empty && (
            <div className="chat-empty">
              <h2>{props.emptyStateTitle}</h2>
              {props.emptyStateDescription && <p>{props.emptyStateDescription}</p>}
              {props.emptyStateContent}
            </div>
          )}
          {showSuggestions && <SuggestionsBar suggestions={suggestions} onSuggestionClick={props.onSuggestionClick} variant={props.suggestionVariant} />}
          {props.inputAttachmentPreview && <div className="chat-attachment">{props.inputAttachmentPreview}</div>}
          <div className="chat-composer">
            <PromptInput
              value={inputText}
              onChange={(text) => setInputText?.(text)}
              onSubmit={submit}
              busy={isTextChatting}
              placeholder={placeholder}
              sendLabel={t('input', 'send', 'Send')}
              startContent={props.inputStartContent}
              textareaRef={props.promptRef}
            />
            <div className="chat-toolbar">
              {showListenContext && (
                <ToolbarIconButton
                  title={listenContext ? t('input', 'listen_context_enabled', 'Listen context enabled — Ask can use your CV, documents and recent transcript') : t('input', 'listen_context_disabled', "Listen context disabled — Ask won't use your CV, documents or transcript")}
                  active={listenContext}
                  disabled={isTextChatting}
                  pulsing={props.highlightListenContextToggle}
                  onClick={() => setListenContext(!listenContext)}
                >
                  {listenContext ? <Ear size={15} aria-hidden="true" /> : <EarOff size={15} aria-hidden="true" />}
                </ToolbarIconButton>
              )}
              {showModelSelector && modelContext === 'text' && <AskModelSelector context="ask" disabled={isTextChatting || !!props.modelSelectorDisabled} />}
              {props.extraToolbarContent}
              <span className="chat-toolbar-end">{props.extraInputContent}</span>
            </div>
          </div>
        </div>
        {historyOpen && (
          <HistorySidePanel
            rowRef={rowRef}
            conversationType={props.conversationType}
            emptyState={props.historyEmptyState}
            onConversationSelected={(c) => {
              props.onConversationSelected?.(c);
              props.onHistoryOpenChange?.(false);
            }}
          />
        )}
      </div>
    </div>
  );
}

