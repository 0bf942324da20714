// The Ask window's chat: one request at a time, the reply streamed into a placeholder message, the
// question and the final reply stored as a conversation, and what Listen knows sent along.
import { useCallback, useEffect, useRef, useState } from 'react';
import { authApi } from '../../../bridge/api/auth';
import { chatStreamApi } from '../../../bridge/api/chat';
import { realtimeApi } from '../../../bridge/api/realtime';
import { resumeApi } from '../../../bridge/api/resume';
import type { ChatMessage, ListenContext, TextChatEnd } from '../../../bridge/types';
import { useSubscriptions } from '../../../bridge/use_subscriptions';
import { errorTextFor, type Translate } from '../../../lib/error_texts';
import { trackEvent } from '../../../lib/telemetry';
import { settingsStore } from '../../../stores/settings';
import { DOCUMENT_LIMIT, systemContent, withSystem } from './askContext';
import { routeFor, selectedModels, DEFAULT_TEXT_MODEL } from './askModel';
import type { ChatConversation, MessageToStore } from './conversationService';
import { trimVisionMessages } from './trimVisionMessages';
import { useConversations } from './useConversations';
import { logFailure } from '../../../lib/logger';

export const UNBLOCK_AFTER_MS = 1_000;
export const SCREEN_CONTEXT_LIMIT = 1_000;
export const CONVERSATION_TYPE = 'ask';
export const VISION_MAX_TOKENS = 3_000;

export interface AskMessage {
  id: string;
  content: string;
  from: 'user' | 'assistant';
  timestamp: Date;
  metadata?: { tokensUsed?: number; model?: string; responseLimited?: boolean };
}

export interface ScreenCapture {
  image: string;
  capturedAt: number;
}

const random = (n: number) => Array.from({ length: n }, () => Math.floor(Math.random() * 36).toString(36)).join('');
export const messageId = (from: 'user' | 'assistant') => `${from}-${Date.now()}-${random(from === 'user' ? 7 : 9)}`;

const storedForm = (m: AskMessage): MessageToStore => ({ role: m.from, content: m.content, type: 'text', timestamp: m.timestamp.getTime(), tokensUsed: m.metadata?.tokensUsed ?? null });

// The text model the everyday choice sends: the page-global record, else the settings store's.
function textModel(): string | undefined {
  const page = selectedModels().text;
  if (page) return page;
  const stored = settingsStore.getState().selectedModels;
  return Object.hasOwn(stored, 'text') ? stored.text : undefined;
}

async function settled<T>(p: Promise<T>, failure: string, fallback: T): Promise<T> {
  try {
    return await p;
  } catch (e) {
    console.error(failure, e);
    return fallback;
  }
}

// A stored conversation's messages as the chat shows them; members of no known sender are left out.
export function messagesOf(c: ChatConversation): AskMessage[] {
  return c.messages
    .filter((m) => (m.role === 'user' || m.role === 'assistant') && typeof m.content === 'string')
    .map((m) => ({
      id: m.id,
      content: m.content,
      from: m.role as 'user' | 'assistant',
      timestamp: new Date(Number.isFinite(m.timestamp) ? m.timestamp : Date.now()),
      metadata: m.metadata?.tokensUsed !== undefined || m.metadata?.model ? { tokensUsed: m.metadata?.tokensUsed, model: m.metadata?.model } : undefined,
    }));
}

export function useAskChat(t: Translate) {
  const [inputText, setInputTextState] = useState('');
  const [textChatResponse, setTextChatResponse] = useState('');
  const [isTextChatting, setIsTextChatting] = useState(false);
  const [chatMessages, setChatMessagesState] = useState<AskMessage[]>([]);
  const [includeListenContext, setIncludeListenContext] = useState(true);
  const [activeConversationId, setActiveConversationIdState] = useState<string | null>(null);
  const conversations = useConversations();

  const sequence = useRef(0);
  const inFlight = useRef(false);
  const accumulated = useRef('');
  const placeholderId = useRef<string | null>(null);
  const screenQuestion = useRef(false);
  const pendingConversation = useRef<Promise<string | null> | null>(null);
  const activeId = useRef<string | null>(null);
  const messages = useRef<AskMessage[]>([]);
  const input = useRef('');
  const replyHeld = useRef('');
  const alive = useRef(true);
  const tRef = useRef(t);
  tRef.current = t;
  const persist = useRef(conversations.persistMessage);
  persist.current = conversations.persistMessage;
  const rename = useRef(conversations.renameConversation);
  rename.current = conversations.renameConversation;

  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);

  const setMessages = useCallback((next: AskMessage[] | ((m: AskMessage[]) => AskMessage[])) => {
    messages.current = typeof next === 'function' ? next(messages.current) : next;
    setChatMessagesState(messages.current);
  }, []);
  const setInputText = useCallback((text: string) => {
    input.current = text;
    setInputTextState(text);
  }, []);
  const setReply = (text: string) => {
    replyHeld.current = text;
    setTextChatResponse(text);
  };
  const setActive = (id: string | null) => {
    activeId.current = id;
    setActiveConversationIdState(id);
  };
  const setPlaceholderContent = (id: string, content: string) => setMessages((list) => list.map((m) => (m.id === id ? { ...m, content } : m)));

  // The reply events of this window only.
  const add = useSubscriptions();
  useEffect(() => {
    add(
      chatStreamApi.onChunk((piece) => {
        const id = placeholderId.current;
        if (typeof piece !== 'string' || piece === '' || id === null) return;
        accumulated.current += piece;
        setReply(accumulated.current);
        setPlaceholderContent(id, accumulated.current);
      }),
    );
    add(chatStreamApi.onEnd((end) => void onEnd(end)));
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [add]);

  const storeAssistant = async (message: AskMessage) => {
    const id = activeId.current ?? (await (pendingConversation.current ?? Promise.resolve(null)).catch(() => null)) ?? activeId.current;
    if (!id) {
      console.warn('[Ask history] assistant skipped: no conversation id');
      return;
    }
    await persist.current(id, '', CONVERSATION_TYPE, storedForm(message));
  };

  const onEnd = async (end: TextChatEnd) => {
    // An end with no request of this window running changes nothing.
    if (!inFlight.current && placeholderId.current === null) return;
    const payload = (end ?? {}) as Partial<TextChatEnd> & { error?: unknown };
    inFlight.current = false;
    setIsTextChatting(false);
    const usage = payload.usage ?? null;
    trackEvent('ask.response.end', {
      reason: payload.success ? 'complete' : 'error',
      hasUsage: !!usage?.total_tokens,
      model: payload.model || 'unknown',
      provider: payload.provider || 'openai',
    });
    const id = placeholderId.current;
    placeholderId.current = null;
    if (!payload.success) {
      const text = errorTextFor(tRef.current, payload.error);
      setReply(text);
      if (id) setPlaceholderContent(id, text);
      screenQuestion.current = false;
      accumulated.current = '';
      return;
    }
    const reply = accumulated.current.trim();
    if (screenQuestion.current && reply) {
      realtimeApi.updateListenContext({ screenContext: Array.from(reply).slice(0, SCREEN_CONTEXT_LIMIT).join('') }).catch(logFailure('❌ the screen answer was not kept for Listen'));
    }
    screenQuestion.current = false;
    accumulated.current = '';
    setReply('');
    if (!id) return;
    if (!reply) {
      setMessages((list) => list.filter((m) => m.id !== id));
      return;
    }
    const final: AskMessage = {
      id,
      content: reply,
      from: 'assistant',
      timestamp: new Date(),
      metadata: { tokensUsed: usage?.total_tokens, model: payload.model, responseLimited: payload.finishReason === 'length' },
    };
    setMessages((list) => list.map((m) => (m.id === id ? final : m)));
    await storeAssistant(final);
  };

  const handleSendText = useCallback(
    async (withListenContext: boolean, given?: string, capture?: ScreenCapture): Promise<void> => {
      const text = (given ?? input.current).trim();
      if (!text || inFlight.current || placeholderId.current !== null) return;
      inFlight.current = true;
      const mySequence = ++sequence.current;
      screenQuestion.current = !!capture;
      const t = tRef.current;

      const content = capture
        ? `${text}\n[${t('context', 'screen_capture_label', 'Screen capture')}: ${new Date(capture.capturedAt).toLocaleTimeString()}]`
        : text;
      const userMessage: AskMessage = { id: messageId('user'), content, from: 'user', timestamp: new Date() };
      const placeholder: AskMessage = { id: messageId('assistant'), content: '', from: 'assistant', timestamp: new Date() };
      const before = messages.current;
      const held = replyHeld.current.trim();
      const last = before[before.length - 1];
      const heldMessage: AskMessage[] =
        held && !(last?.from === 'assistant' && last.content === replyHeld.current) ? [{ id: messageId('assistant'), content: replyHeld.current, from: 'assistant', timestamp: new Date() }] : [];
      setMessages([...before, ...heldMessage, userMessage, placeholder]);
      placeholderId.current = placeholder.id;
      setIsTextChatting(true);
      accumulated.current = '';
      setReply('');
      setInputText('');

      // The question is stored first; the reply waits for the conversation it creates.
      const wasEmpty = before.length === 0;
      const title = wasEmpty ? conversations.generateTitle([{ role: 'user', content: text }]) : '';
      const existing = activeId.current;
      const pending = persist
        .current(existing, title, CONVERSATION_TYPE, storedForm(userMessage))
        .then(async (conversation) => {
          if (!conversation) throw new Error('not stored');
          if (!existing) setActive(conversation.id);
          else if (wasEmpty && title) await rename.current(existing, title);
          return conversation.id;
        })
        .catch((e) => {
          console.error('Failed to persist user message', e);
          return existing;
        });
      pendingConversation.current = pending;
      void pending.finally(() => {
        if (pendingConversation.current === pending) pendingConversation.current = null;
      });

      try {
        const request: ChatMessage[] = [...before, ...heldMessage, userMessage].map((m) => ({ role: m.from, content: m.content }));
        let system = '';
        if (withListenContext) {
          try {
            const kind = capture ? 'screen' : 'text';
            const [listen, transcript, documents] = await Promise.all([
              settled<ListenContext | null>(realtimeApi.getListenContext(), 'Failed to fetch Listen description for Ask', null),
              settled<string[]>(realtimeApi.getRecentTranscript(), 'Failed to fetch recent transcript for Ask', []),
              settled<string | null>(resumeApi.getAskDocumentContext(DOCUMENT_LIMIT[kind], true), 'Failed to fetch CV and documents for Ask', null),
            ]);
            system = systemContent({ listen, transcript: Array.isArray(transcript) ? transcript.filter((l) => typeof l === 'string') : [], documents: typeof documents === 'string' ? documents : null }, !!capture);
          } catch (e) {
            console.error('Failed to fetch Listen context for Ask (continuing without it)', e);
            system = '';
          }
        }
        const withContext = withSystem(request, system);
        const route = routeFor(settingsStore.getState().askModelChoice, textModel());
        const token = (await authApi.getAuthState()).token;
        if (!token) throw new Error('Not authenticated');
        trackEvent('ask.submit', { hasListenCtx: withListenContext, hasHistory: request.length > 1, provider: route.provider, model: route.model ?? DEFAULT_TEXT_MODEL });
        if (capture) {
          await chatStreamApi.streamVisionChat(text, capture.image, token, VISION_MAX_TOKENS, { messages: trimVisionMessages(withContext), capturedAt: capture.capturedAt });
        } else if (route.command === 'stream_claude_chat') {
          await chatStreamApi.streamClaudeChat(withContext, token, route.model!);
        } else {
          await chatStreamApi.streamChat(withContext, token, route.model);
        }
        // The reply has streamed; when its end event never came, unblock the chat all the same.
        setTimeout(() => {
          if (!alive.current || sequence.current !== mySequence || !inFlight.current) return;
          console.warn('[Ask] stream finished but text-chat-end was not handled; unblocking');
          const id = placeholderId.current;
          if (id && accumulated.current === '') setMessages((list) => list.filter((m) => m.id !== id));
          inFlight.current = false;
          screenQuestion.current = false;
          placeholderId.current = null;
          accumulated.current = '';
          setReply('');
          setIsTextChatting(false);
        }, UNBLOCK_AFTER_MS);
      } catch (e) {
        if (sequence.current !== mySequence) return;
        inFlight.current = false;
        screenQuestion.current = false;
        console.error('handleSendText failed', e);
        trackEvent('ask.submit.failure', { stage: 'request' });
        const id = placeholderId.current;
        if (id) setPlaceholderContent(id, errorTextFor(tRef.current, e));
        placeholderId.current = null;
        accumulated.current = '';
        setReply('');
        setIsTextChatting(false);
        // Nothing the user typed is lost.
        setInputText(text);
      }
    },
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [],
  );

  const loadConversationIntoChat = useCallback((conversation: ChatConversation | null) => {
    if (inFlight.current) return;
    setMessages(conversation ? messagesOf(conversation) : []);
    setActive(conversation?.id ?? null);
    placeholderId.current = null;
    accumulated.current = '';
    setReply('');
  }, [setMessages]);

  return {
    inputText,
    setInputText,
    textChatResponse,
    isTextChatting,
    chatMessages,
    includeListenContext,
    setIncludeListenContext,
    activeConversationId,
    handleSendText,
    loadConversationIntoChat,
  };
}
