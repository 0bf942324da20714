// The pages' view of the stored conversations: records turned into the page form, and the
// operations over the conversation commands.
import { conversationsApi } from '../../../bridge/api/chat';
import type { NewConversationMessage } from '../../../bridge/types';
import type { ConversationMessage, ConversationRecord } from '../../../bridge/commands';

export const NEW_CONVERSATION_TITLE = 'Nouvelle conversation';

export interface ChatMessageMetadata {
  tokensUsed?: number;
  audioUrl?: string;
  imageUrl?: string;
  model?: string;
}

export interface ChatConversationMessage {
  id: string;
  role: string;
  content: string;
  timestamp: number;
  type: string;
  metadata?: ChatMessageMetadata;
}

export interface ChatConversation {
  id: string;
  title: string;
  type: string;
  createdAt: number;
  updatedAt: number;
  messages: ChatConversationMessage[];
  metadata: { totalTokens: number; noteIds?: string[]; tags?: string[]; pinned: boolean };
}

// A message as a page hands it for storing; absent members are stored as null.
export interface MessageToStore {
  role: string;
  content: string;
  type: string;
  timestamp: number;
  tokensUsed?: number | null;
  audioUrl?: string | null;
  imageUrl?: string | null;
  model?: string | null;
}

export function storedFormOf(m: MessageToStore): NewConversationMessage {
  return {
    role: m.role,
    content: m.content,
    type: m.type,
    timestamp: m.timestamp,
    tokensUsed: (m.tokensUsed ?? null) as number,
    audioUrl: m.audioUrl ?? null,
    imageUrl: m.imageUrl ?? null,
    model: m.model ?? null,
  };
}

function listOf(text: string | null): string[] | undefined {
  if (text === null || text === undefined) return undefined;
  try {
    const value: unknown = JSON.parse(text);
    return Array.isArray(value) ? value.filter((v): v is string => typeof v === 'string') : undefined;
  } catch {
    return undefined;
  }
}

export function messageOf(m: ConversationMessage): ChatConversationMessage {
  const metadata: ChatMessageMetadata = {};
  if (m.tokensUsed !== null && m.tokensUsed !== undefined) metadata.tokensUsed = m.tokensUsed;
  if (m.audioUrl) metadata.audioUrl = m.audioUrl;
  if (m.imageUrl) metadata.imageUrl = m.imageUrl;
  if (m.model) metadata.model = m.model;
  const message: ChatConversationMessage = { id: m.id, role: m.role, content: m.content, timestamp: m.timestamp, type: m.type };
  if (Object.keys(metadata).length > 0) message.metadata = metadata;
  return message;
}

export function conversationOf(r: ConversationRecord): ChatConversation {
  const metadata: ChatConversation['metadata'] = { totalTokens: r.totalTokens ?? 0, pinned: r.pinned === true };
  const noteIds = listOf(r.noteIds);
  const tags = listOf(r.tags);
  if (noteIds) metadata.noteIds = noteIds;
  if (tags) metadata.tags = tags;
  return {
    id: r.id,
    title: r.title,
    type: r.type,
    createdAt: r.createdAt,
    updatedAt: r.updatedAt,
    messages: (r.messages ?? []).map(messageOf),
    metadata,
  };
}

const titleOrDefault = (title: string) => title.trim() || NEW_CONVERSATION_TITLE;

// Accented Latin letters (U+00C0 to U+017F) stay; other punctuation and symbols go.
const NOT_TITLE_CHARACTER = /[^A-Za-z0-9_\s\-\u00C0-\u017F]/g;

export function generateSmartTitle(messages: readonly { role: string; content: string }[]): string {
  const first = messages.find((m) => m.role === 'user');
  if (!first) return NEW_CONVERSATION_TITLE;
  const words = first.content.trim().split(/\s+/).filter(Boolean).slice(0, 6).join(' ');
  const cleaned = words.replace(NOT_TITLE_CHARACTER, '').trim();
  // Cut by characters, so a character outside the BMP is never split.
  const chars = [...cleaned];
  const title = chars.length > 50 ? `${chars.slice(0, 47).join('')}...` : cleaned;
  return title === '' ? 'Conversation' : title;
}

export function createConversationService() {
  return {
    async getConversations(): Promise<ChatConversation[]> {
      try {
        const records = await conversationsApi.getConversations();
        return records.map(conversationOf).sort((a, b) => b.updatedAt - a.updatedAt);
      } catch (e) {
        console.error('Failed to load conversations:', e);
        return [];
      }
    },
    async createConversation(title: string, type: string, initialMessage?: MessageToStore): Promise<ChatConversation> {
      const record = await conversationsApi.createConversation(titleOrDefault(title), type, initialMessage ? storedFormOf(initialMessage) : undefined);
      return conversationOf(record);
    },
    async addMessage(conversationId: string, message: MessageToStore): Promise<ChatConversationMessage> {
      return messageOf(await conversationsApi.addMessage(conversationId, storedFormOf(message)));
    },
    async persistMessage(conversationId: string | null, title: string, type: string, message: MessageToStore): Promise<ChatConversation> {
      return conversationOf(await conversationsApi.persistConversationMessage(conversationId, titleOrDefault(title), type, storedFormOf(message)));
    },
    async renameConversation(id: string, title: string): Promise<void> {
      const newTitle = title.trim();
      if (!newTitle) return;
      await conversationsApi.renameConversation(id, newTitle);
    },
    async deleteConversation(id: string): Promise<void> {
      await conversationsApi.deleteConversation(id);
    },
    async togglePin(id: string): Promise<void> {
      await conversationsApi.togglePin(id);
    },
    generateSmartTitle,
  };
}

export type ConversationService = ReturnType<typeof createConversationService>;

export const conversationService = createConversationService();
