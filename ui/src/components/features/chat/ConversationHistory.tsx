// The list of stored conversations: searched, pinned first, then by recency; each row can be pinned,
// renamed or deleted, and a click elsewhere on it opens the conversation. A failed change shows the
// list state's error and leaves the list as it was.
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { onSignal } from '../../../bridge/api/subscribe';
import { useSubscriptions } from '../../../bridge/use_subscriptions';
import { fillPlaceholders, useLocale } from '../../../i18n';
import { useEscapeLayer } from '../../../hooks/useEscapeLayer';
import type { ChatConversation } from './conversationService';
import { historySections, rowTime, type ConversationGroup } from './history';
import { useConversations } from './useConversations';
import './history.css';

export interface ConversationHistoryProps {
  type?: string;
  onConversationSelected: (conversation: ChatConversation) => void;
  isOpen: boolean;
  emptyState?: ReactNode;
  className?: string;
}

const GROUP_KEYS: Record<ConversationGroup, [string, string]> = {
  today: ['group_today', 'Today'],
  yesterday: ['group_yesterday', 'Yesterday'],
  week: ['group_week', 'This week'],
  older: ['group_older', 'Older'],
};

type Editing = { id: string; mode: 'rename'; title: string } | { id: string; mode: 'delete' } | null;

export function ConversationHistory({ type, onConversationSelected, isOpen, emptyState, className }: ConversationHistoryProps) {
  const { t } = useLocale();
  const list = useConversations();
  const [search, setSearch] = useState('');
  const [editing, setEditing] = useState<Editing>(null);
  // Escape leaves a rename or a delete question, before it reaches the window.
  useEscapeLayer(() => setEditing(null), editing !== null);
  const add = useSubscriptions();
  const load = useRef(list.loadConversations);
  load.current = list.loadConversations;
  const open = useRef(isOpen);
  open.current = isOpen;

  // Opening loads again; while open, every stored change does.
  const wasOpen = useRef(isOpen);
  useEffect(() => {
    if (isOpen && !wasOpen.current) void load.current();
    wasOpen.current = isOpen;
  }, [isOpen]);
  useEffect(() => {
    const reload = () => {
      if (open.current) void load.current();
    };
    add(onSignal('conversations:created', reload));
    add(onSignal('conversations:updated', reload));
  }, [add]);

  const tc = (key: string, fallback: string) => t('conversations', key, fallback);
  const sections = historySections(list.conversations, type, search);
  const empty = sections.pinned.length === 0 && sections.groups.length === 0;

  const saveTitle = async (id: string, title: string) => {
    const trimmed = title.trim();
    if (trimmed === '') return;
    if (await list.renameConversation(id, trimmed)) setEditing(null);
  };
  const remove = async (id: string) => {
    if (await list.deleteConversation(id)) setEditing(null);
  };

  const row = (c: ChatConversation) => {
    const last = c.messages[c.messages.length - 1];
    if (editing?.id === c.id && editing.mode === 'rename') {
      return (
        <li key={c.id} className="conversation-row is-editing">
          <input
            autoFocus
            aria-label={tc('rename', 'Rename')}
            value={editing.title}
            onChange={(e) => setEditing({ ...editing, title: e.target.value })}
            onKeyDown={(e) => {
              if (e.key === 'Enter') void saveTitle(c.id, editing.title);
            }}
          />
          <button type="button" aria-label="✓" onClick={() => void saveTitle(c.id, editing.title)}>
            ✓
          </button>
          <button type="button" aria-label="✕" onClick={() => setEditing(null)}>
            ✕
          </button>
        </li>
      );
    }
    if (editing?.id === c.id && editing.mode === 'delete') {
      return (
        <li key={c.id} className="conversation-row is-confirming">
          <span>{tc('confirm_delete', 'Delete this conversation?')}</span>
          <button type="button" className="danger" onClick={() => void remove(c.id)}>
            {tc('delete', 'Delete')}
          </button>
          <button type="button" onClick={() => setEditing(null)}>
            {t('common', 'cancel', 'Cancel')}
          </button>
        </li>
      );
    }
    return (
      <li key={c.id} className="conversation-row">
        <button type="button" className="conversation-open" onClick={() => onConversationSelected(c)}>
          <span className="conversation-icon" aria-hidden="true">
            ❝
          </span>
          <span className="conversation-title">{c.title}</span>
          <span className="conversation-preview">{last?.content || tc('new_conversation', 'New conversation')}</span>
          <span className="conversation-meta">
            {fillPlaceholders(tc('messages_count', '{count} messages'), { count: String(c.messages.length) })} • {rowTime(c.updatedAt)}
          </span>
        </button>
        <span className="conversation-actions">
          <button type="button" className={c.metadata.pinned ? 'is-pinned' : undefined} aria-pressed={c.metadata.pinned} onClick={() => void list.togglePin(c.id)}>
            {c.metadata.pinned ? tc('unpin', 'Unpin') : tc('pin', 'Pin')}
          </button>
          <button type="button" onClick={() => setEditing({ id: c.id, mode: 'rename', title: c.title })}>
            {tc('rename', 'Rename')}
          </button>
          <button type="button" onClick={() => setEditing({ id: c.id, mode: 'delete' })}>
            {tc('delete', 'Delete')}
          </button>
        </span>
      </li>
    );
  };

  return (
    <div className={['conversation-history', className].filter(Boolean).join(' ')}>
      <input className="conversation-search" type="search" placeholder={tc('search_placeholder', 'Search conversations...')} aria-label={tc('search_placeholder', 'Search conversations...')} value={search} onChange={(e) => setSearch(e.target.value)} />
      {list.loading ? (
        <p className="conversation-loading" role="status">
          <span className="conversation-spinner" aria-hidden="true" />
          {t('common', 'loading', 'Loading...')}
        </p>
      ) : empty ? (
        search.trim() === '' ? (
          (emptyState ?? (
            <div className="conversation-empty">
              <p className="conversation-empty-title">{tc('empty_state', 'No conversations yet')}</p>
              <p>{tc('empty_description', 'Your Ask, Listen and Context conversations will appear here')}</p>
            </div>
          ))
        ) : (
          <div className="conversation-empty">
            <p className="conversation-empty-title">{fillPlaceholders(tc('search_no_results', 'No results for "{query}"'), { query: search })}</p>
            <p>{tc('search_empty_description', 'Try another keyword or clear your filters.')}</p>
          </div>
        )
      ) : (
        <div className="conversation-sections">
          {sections.pinned.length > 0 && (
            <section>
              <h3>{tc('pinned_section', 'Pinned')}</h3>
              <ul>{sections.pinned.map(row)}</ul>
            </section>
          )}
          {sections.groups.map((g) => (
            <section key={g.group}>
              <h3>{tc(...GROUP_KEYS[g.group])}</h3>
              <ul>{g.conversations.map(row)}</ul>
            </section>
          ))}
        </div>
      )}
      {list.error && (
        <p role="alert" className="conversation-error">
          {list.error}
        </p>
      )}
    </div>
  );
}
