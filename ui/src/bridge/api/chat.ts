import { currentWindow } from '../window';
import { invoke } from '../transport';
import { call, checked } from './checked';
import type { ChatMessage, NewConversationMessage, TextChatEnd } from '../types';

export const chatStreamApi = {
  // Each resolves once its stream has ended; the text arrives before, as events to this window only.
  streamChat: (messages: ChatMessage[], token: string, model?: string, feature?: string) =>
    invoke<void>(...checked('stream_chat', { messages, token, model, feature })),
  // The model is required: only the two models the service accepts go through.
  streamClaudeChat: (messages: ChatMessage[], token: string, model: string, feature?: string) =>
    invoke<void>(...checked('stream_claude_chat', { messages, token, model, feature })),
  streamVisionChat: (
    prompt: string,
    imageData: string,
    token: string,
    maxTokens?: number,
    { messages, capturedAt }: { messages?: ChatMessage[]; capturedAt?: number } = {},
  ) => invoke<void>(...checked('stream_vision_chat', { prompt, imageData, token, maxTokens, messages, capturedAt })),
  // This window's scope: two windows streaming at once never see each other's text.
  onChunk: (cb: (text: string) => void) => currentWindow.listen('text-chat-chunk', (m) => cb(m.payload)),
  onEnd: (cb: (end: TextChatEnd) => void) => currentWindow.listen('text-chat-end', (m) => cb(m.payload)),
};

export const conversationsApi = {
  getConversations: (conversationType?: string) => call('get_conversations', { conversationType }),
  getConversation: (id: string) => call('get_conversation', { id }),
  createConversation: (title: string, conversationType: string, initialMessage?: NewConversationMessage) =>
    call('create_conversation', { title, conversationType, initialMessage }),
  addMessage: (conversationId: string, message: NewConversationMessage) => call('add_message', { conversationId, message }),
  persistConversationMessage: (conversationId: string | null, title: string, conversationType: string, message: NewConversationMessage) =>
    call('persist_conversation_message', { conversationId, title, conversationType, message }),
  renameConversation: (id: string, newTitle: string) => call('rename_conversation', { id, newTitle }),
  deleteConversation: (id: string) => call('delete_conversation', { id }),
  togglePin: (id: string) => call('toggle_pin', { id }),
  linkConversationToNote: (conversationId: string, noteId: string) => call('link_conversation_to_note', { conversationId, noteId }),
  cleanupOldConversations: (olderThanDays: number) => call('cleanup_old_conversations', { olderThanDays }),
};
