// The guided context chat of the context editor's assistant view, drawn by the shared chat
// component: no attachments of its own, no listen-context control, no model choice. Its "+" adds a
// document as the editor does; "Apply" hands the ready context to the description.
import { ChatInterface, type ChatMessageView } from '../features/chat/ChatInterface';
import type { AssistantProps } from './ListenContextDialog';
import { useContextSetupChat } from './useContextSetupChat';
import type { Translate } from './useListenSession';

export const STREAMING_ID = 'context-streaming';

export function ContextSetupChat({ t, mode, material, adding, loading, adder, chips, onApply }: AssistantProps & { t: Translate }) {
  const chat = useContextSetupChat({ t, mode, material });
  // The reply being streamed (or a failure's text) shows as the last assistant message.
  const messages: ChatMessageView[] = chat.busy || chat.streaming !== '' ? [...chat.messages, { id: STREAMING_ID, content: chat.streaming, from: 'assistant', timestamp: Date.now() }] : chat.messages;
  const ready = chat.readyContext;
  return (
    <ChatInterface
      className="listen-context-chat"
      messages={messages}
      textChatResponse={chat.streaming}
      isTextChatting={chat.busy}
      inputText={chat.input}
      setInputText={chat.setInput}
      onSubmit={chat.send}
      placeholder={t('listen', 'context.chat_placeholder', "Let's prepare for this interview or meeting together…")}
      suggestions={chat.choices}
      showSuggestions={chat.choices.length > 0}
      onSuggestionClick={chat.setInput}
      suggestionVariant="subtle"
      showListenContext={false}
      showModelSelector={false}
      neutralUserMessages
      inputAttachmentPreview={chips ?? undefined}
      inputStartContent={
        mode !== 'free' ? (
          <button type="button" className="listen-chat-add" aria-label={t('listen', 'context.add_attachment', 'Add attachment')} data-tooltip={t('listen', 'context.add_attachment', 'Add attachment')} disabled={adding || loading} onClick={() => void adder.add('attachment')}>
            +
          </button>
        ) : undefined
      }
      extraToolbarContent={
        ready !== null ? (
          <button type="button" className="listen-button" onClick={() => onApply(ready)}>
            {t('listen', 'context.apply_button', 'Apply')}
          </button>
        ) : undefined
      }
    />
  );
}
