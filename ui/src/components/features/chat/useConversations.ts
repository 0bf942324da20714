// One page user's list of conversations: loaded once, changed by the operations, with the error text
// of the last failed operation: the failure's own message, else the operation's text in the user's
// language.
import { useCallback, useEffect, useRef, useState } from 'react';
import { useLocale } from '../../../i18n';
import {
  conversationService as defaultService,
  NEW_CONVERSATION_TITLE,
  type ChatConversation,
  type ChatConversationMessage,
  type ConversationService,
  type MessageToStore,
} from './conversationService';

export const CONVERSATION_ERRORS = {
  load: 'Erreur lors du chargement',
  create: 'Erreur lors de la création',
  add: "Erreur lors de l'ajout du message",
  persist: "Erreur lors de l'enregistrement du message",
  rename: 'Erreur lors du renommage',
  delete: 'Erreur lors de la suppression',
  pin: "Erreur lors de l'épinglage",
} as const;
export type ConversationOperation = keyof typeof CONVERSATION_ERRORS;

// The operations' texts in the "conversations" table (the French above is the reference).
const ERROR_KEYS: Record<ConversationOperation, string> = {
  load: 'error_load',
  create: 'error_create',
  add: 'error_add',
  persist: 'error_persist',
  rename: 'error_rename',
  delete: 'error_delete',
  pin: 'error_pin',
};

const messageOf = (e: unknown, fallback: string) => (e instanceof Error && e.message ? e.message : fallback);

export function useConversations(service: ConversationService = defaultService) {
  const [conversations, setConversations] = useState<ChatConversation[]>([]);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState<string | null>(null);
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  const { t } = useLocale();
  const translate = useRef(t);
  translate.current = t;

  const guard = useCallback(async <T,>(operation: ConversationOperation, run: () => Promise<T>): Promise<T | null> => {
    setError(null);
    try {
      return await run();
    } catch (e) {
      if (mounted.current) setError(messageOf(e, translate.current('conversations', ERROR_KEYS[operation], CONVERSATION_ERRORS[operation])));
      return null;
    }
  }, []);

  const loadConversations = useCallback(async () => {
    setLoading(true);
    await guard('load', async () => {
      const list = await service.getConversations();
      if (mounted.current) setConversations(list);
    });
    if (mounted.current) setLoading(false);
  }, [guard, service]);

  useEffect(() => {
    void loadConversations();
  }, [loadConversations]);

  const createConversation = useCallback(
    (title: string, type: string, initialMessage?: MessageToStore) =>
      guard('create', async () => {
        const created = await service.createConversation(title, type, initialMessage);
        setConversations((list) => [created, ...list.filter((c) => c.id !== created.id)]);
        return created;
      }),
    [guard, service],
  );

  const addMessage = useCallback(
    (conversationId: string, message: MessageToStore) =>
      guard('add', async (): Promise<ChatConversationMessage> => {
        const stored = await service.addMessage(conversationId, message);
        setConversations((list) =>
          list.map((c) =>
            c.id !== conversationId
              ? c
              : {
                  ...c,
                  messages: [...c.messages, stored],
                  updatedAt: Date.now(),
                  metadata: { ...c.metadata, totalTokens: c.metadata.totalTokens + (stored.metadata?.tokensUsed ?? 0) },
                },
          ),
        );
        return stored;
      }),
    [guard, service],
  );

  const persistMessage = useCallback(
    (conversationId: string | null, title: string, type: string, message: MessageToStore) =>
      guard('persist', async () => {
        const conversation = await service.persistMessage(conversationId, title, type, message);
        setConversations((list) =>
          list.some((c) => c.id === conversation.id) ? list.map((c) => (c.id === conversation.id ? conversation : c)) : [conversation, ...list],
        );
        return conversation;
      }),
    [guard, service],
  );

  const renameConversation = useCallback(
    async (id: string, title: string) =>
      (await guard('rename', async () => {
        await service.renameConversation(id, title);
        setConversations((list) => list.map((c) => (c.id === id ? { ...c, title, updatedAt: Date.now() } : c)));
        return true;
      })) ?? false,
    [guard, service],
  );

  const deleteConversation = useCallback(
    async (id: string) =>
      (await guard('delete', async () => {
        await service.deleteConversation(id);
        setConversations((list) => list.filter((c) => c.id !== id));
        return true;
      })) ?? false,
    [guard, service],
  );

  const togglePin = useCallback(
    async (id: string) =>
      (await guard('pin', async () => {
        await service.togglePin(id);
        setConversations((list) =>
          list.map((c) => (c.id === id ? { ...c, updatedAt: Date.now(), metadata: { ...c.metadata, pinned: !c.metadata.pinned } } : c)),
        );
        return true;
      })) ?? false,
    [guard, service],
  );

  const generateTitle = useCallback(
    (messages: readonly { role: string; content: string }[]) => {
      try {
        return service.generateSmartTitle(messages);
      } catch {
        return NEW_CONVERSATION_TITLE;
      }
    },
    [service],
  );

  return { conversations, loading, error, loadConversations, createConversation, addMessage, persistMessage, renameConversation, deleteConversation, togglePin, generateTitle };
}
