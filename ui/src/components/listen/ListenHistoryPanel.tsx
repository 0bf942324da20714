// The history side panel: past Listen sessions, and one of them read back as its questions and
// answers. Mounted only while shown.
import { useState } from 'react';
import { fillPlaceholders } from '../../i18n';
import { Markdown } from '../ai-elements/markdown/Markdown';
import { ConversationHistory } from '../features/chat/ConversationHistory';
import type { ChatConversation } from '../features/chat/conversationService';
import type { Translate } from './useListenSession';

export interface QuestionPair {
  question: string;
  answer: string | null;
}

// Every user message with the assistant message that directly follows it as its answer.
export function questionPairs(messages: readonly { role: string; content: string }[]): QuestionPair[] {
  return messages.flatMap((m, i) => {
    if (m.role !== 'user') return [];
    const next = messages[i + 1];
    return [{ question: m.content, answer: next?.role === 'assistant' ? next.content : null }];
  });
}

const updated = (ms: number) => new Date(ms).toLocaleString(undefined, { day: 'numeric', month: 'short', hour: '2-digit', minute: '2-digit' });

export function ListenConversationReadOnlyView({ t, conversation, onBack }: { t: Translate; conversation: ChatConversation; onBack: () => void }) {
  const pairs = questionPairs(conversation.messages);
  const count = pairs.length === 1 ? t('listen', 'history_question_one', '1 question') : fillPlaceholders(t('listen', 'history_questions', '{count} questions'), { count: String(pairs.length) });
  return (
    <div className="listen-history-view">
      <button type="button" className="listen-history-back" onClick={onBack}>
        {t('listen', 'back_to_history', 'Back to history')}
      </button>
      <h3 className="listen-history-title">{conversation.title}</h3>
      <p className="listen-history-meta">
        {updated(conversation.updatedAt)} · {count}
      </p>
      {pairs.map((p, i) => (
        <article key={i} className="listen-history-pair">
          <p className="listen-history-question">
            <strong>{t('listen', 'question_label', 'Question:')}</strong> {p.question}
          </p>
          {p.answer !== null && p.answer !== '' && <Markdown className="listen-history-answer" text={p.answer} />}
        </article>
      ))}
    </div>
  );
}

export function ListenHistoryPanel({ t }: { t: Translate }) {
  const [open, setOpen] = useState<ChatConversation | null>(null);
  const title = t('listen', 'history_title', 'Conversation history');
  return (
    <aside className="listen-panel listen-history no-drag" aria-label={title}>
      {open === null ? (
        <>
          <header className="listen-panel-header listen-history-header">
            <h2>{title}</h2>
          </header>
          <div className="listen-panel-body">
            <ConversationHistory
              type="listen"
              isOpen
              onConversationSelected={setOpen}
              emptyState={<p className="listen-panel-empty">{t('listen', 'empty_history_description', 'Your past sessions will appear here.')}</p>}
            />
          </div>
        </>
      ) : (
        <div className="listen-panel-body">
          <ListenConversationReadOnlyView t={t} conversation={open} onBack={() => setOpen(null)} />
        </div>
      )}
    </aside>
  );
}
