import { currentWindow } from '../window';
import { invoke } from '../transport';
import type { ChatMessage, ConversationRecord, ConversationMessage, NewConversationMessage, TextChatEnd } from '../types';

export const chatStreamApi = {
  // Each resolves once its stream has ended; the text arrives before, as events to this window only.
  streamChat: (messages: ChatMessage[], token: string | null, model?: string, feature?: string) =>
    invoke<void>('stream_chat', { messages, token, model, feature }),
  streamClaudeChat: (messages: ChatMessage[], token: string | null, model?: string, feature?: string) =>
    invoke<void>('stream_claude_chat', { messages, token, model, feature }),
  streamVisionChat: (
    prompt: string,
    imageData: string,
    token: string | null,
    maxTokens?: number,
    { messages, capturedAt }: { messages?: ChatMessage[]; capturedAt?: number } = {},
  ) => invoke<void>('stream_vision_chat', { prompt, imageData, token, maxTokens, messages, capturedAt }),
  // This window's scope: two windows streaming at once never see each other's text.
  onChunk: (cb: (text: string) => void) => currentWindow.listen<string>('text-chat-chunk', (m) => cb(m.payload)),
  onEnd: (cb: (end: TextChatEnd) => void) => currentWindow.listen<TextChatEnd>('text-chat-end', (m) => cb(m.payload)),
};

export const conversationsApi = {
  getConversations: (conversationType?: string) => invoke<ConversationRecord[]>('get_conversations', { conversationType }),
  getConversation: (id: string) => invoke<ConversationRecord>('get_conversation', { id }),
  createConversation: (title: string, conversationType: string, initialMessage?: NewConversationMessage) =>
    invoke<ConversationRecord>('create_conversation', { title, conversationType, initialMessage }),
  addMessage: (conversationId: string, message: NewConversationMessage) =>
    invoke<ConversationMessage>('add_message', { conversationId, message }),
  persistConversationMessage: (conversationId: string | null, title: string, conversationType: string, message: NewConversationMessage) =>
    invoke<ConversationRecord>('persist_conversation_message', { conversationId, title, conversationType, message }),
  renameConversation: (id: string, newTitle: string) => invoke<null>('rename_conversation', { id, newTitle }),
  deleteConversation: (id: string) => invoke<null>('delete_conversation', { id }),
  togglePin: (id: string) => invoke<ConversationRecord>('toggle_pin', { id }),
  linkConversationToNote: (conversationId: string, noteId: string) =>
    invoke<null>('link_conversation_to_note', { conversationId, noteId }),
  cleanupOldConversations: (olderThanDays: number) => invoke<number>('cleanup_old_conversations', { olderThanDays }),
};
