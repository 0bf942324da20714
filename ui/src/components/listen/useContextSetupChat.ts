// The guided context chat: a conversation with the assistant that drafts the context description.
// Replies follow the JSON protocol of contextReply.ts and are read leniently; an expired session is
// refreshed once; the window's chat events count only while this chat's own stream runs.
import { useCallback, useEffect, useRef, useState } from 'react';
import { authApi } from '../../bridge/api/auth';
import { chatStreamApi } from '../../bridge/api/chat';
import type { ChatMessage, TextChatEnd } from '../../bridge/types';
import { useSubscriptions } from '../../bridge/use_subscriptions';
import { buildContextSetupPrompt, parseContextReply, streamedReplyText } from './contextReply';
import { listenContextDrafts } from './listenContextDrafts';
import type { ListenMode } from './modes';
import type { Translate } from './useListenSession';

export interface GuidedMessage {
  id: string;
  content: string;
  from: 'assistant' | 'user';
  timestamp: number;
}

export const WELCOME_ID = 'context-setup-welcome';
const UNAUTHORIZED = /401|unauthorized/i;

const failureText = (e: unknown, fallback = 'Unable to send message.'): string => {
  if (e instanceof Error && e.message) return e.message;
  if (typeof e === 'string' && e) return e;
  try {
    const json = JSON.stringify(e);
    if (json && json !== '{}' && json !== 'null') return json;
  } catch {
    /* fall through */
  }
  return fallback;
};

export interface ContextSetupChat {
  messages: GuidedMessage[];
  input: string;
  setInput: (text: string) => void;
  send: (text: string) => void;
  // The streamed reply as it should be shown.
  streaming: string;
  busy: boolean;
  choices: string[];
  readyContext: string | null;
}

export function useContextSetupChat({ t, mode, material }: { t: Translate; mode: ListenMode; material: string | null }): ContextSetupChat {
  const welcome = mode === 'interview'
    ? t('listen', 'context.chat_welcome', 'Share anything that could help me prepare you for this interview. I’ll ask only if something important is missing.')
    : t('listen', 'context.chat_welcome_general', 'Describe what you are doing and the result you want. I will only ask about information that would materially improve Listen.');
  const [messages, setMessages] = useState<GuidedMessage[]>(() => [{ id: WELCOME_ID, content: welcome, from: 'assistant', timestamp: Date.now() }]);
  const [input, setInputState] = useState(listenContextDrafts.guidedInput);
  const [reply, setReply] = useState('');
  const [busy, setBusy] = useState(false);
  const [choices, setChoices] = useState<string[]>([]);
  const [readyContext, setReadyContext] = useState<string | null>(null);
  const own = useRef(false);
  const received = useRef('');
  const latest = useRef({ messages, mode, material, t });
  latest.current = { messages, mode, material, t };

  const setInput = useCallback((text: string) => {
    setInputState(text);
    listenContextDrafts.setGuidedInput(text);
  }, []);

  const add = useSubscriptions();
  useEffect(() => {
    add(
      chatStreamApi.onChunk((text) => {
        if (!own.current || typeof text !== 'string') return;
        received.current += text;
        setReply(received.current);
      }),
    );
    add(
      chatStreamApi.onEnd((end: TextChatEnd) => {
        if (!own.current) return;
        own.current = false;
        setBusy(false);
        const { t: tr } = latest.current;
        if (!end?.success) {
          const error = (end as (TextChatEnd & { error?: unknown }) | null)?.error;
          setReply(typeof error === 'string' && error ? error : tr('listen', 'context.chat_failed', 'Something went wrong. Please try again.'));
          return;
        }
        const parsed = parseContextReply(received.current);
        if (!parsed) {
          setReply(tr('listen', 'context.chat_unreadable', 'I could not understand that response. Please try again.'));
          return;
        }
        const ready = parsed.status === 'ready' && typeof parsed.context === 'string' && parsed.context.trim() !== '';
        const content = ready ? `${parsed.context!.trim()}\n${parsed.message}` : parsed.message;
        const now = Date.now();
        setMessages((m) => [...m, { id: `context-assistant-${now}`, content, from: 'assistant', timestamp: now }]);
        setChoices(parsed.choices);
        setReadyContext(parsed.status === 'ready' && typeof parsed.context === 'string' ? parsed.context : null);
        received.current = '';
        setReply('');
      }),
    );
  }, [add]);

  const send = useCallback(
    (text: string) => {
      const message = text.trim();
      if (message === '' || own.current) return;
      const { messages: history, mode: m, material: docs } = latest.current;
      const request: ChatMessage[] = [
        { role: 'system', content: buildContextSetupPrompt(m, docs) },
        ...history.map((h) => ({ role: h.from, content: h.content })),
        { role: 'user', content: message },
      ];
      const now = Date.now();
      setMessages((list) => [...list, { id: `context-user-${now}`, content: message, from: 'user', timestamp: now }]);
      setInputState('');
      listenContextDrafts.clearGuidedInput();
      setChoices([]);
      setReadyContext(null);
      received.current = '';
      setReply('');
      setBusy(true);
      own.current = true;
      void (async () => {
        try {
          const token = (await authApi.getAuthState().catch(() => null))?.token;
          if (!token) throw new Error(latest.current.t('listen', 'context.chat_auth_required', 'Authentication required'));
          try {
            await chatStreamApi.streamChat(request, token);
          } catch (e) {
            if (!UNAUTHORIZED.test(failureText(e))) throw e;
            // The session expired: refresh it once, keep the new token and send again.
            const fresh = await authApi.refreshToken(token);
            await authApi.saveToken(fresh);
            received.current = '';
            await chatStreamApi.streamChat(request, fresh);
          }
        } catch (e) {
          console.error('❌ guided context chat failed', e);
          own.current = false;
          setBusy(false);
          setReply(failureText(e, latest.current.t('listen', 'context.chat_send_failed', 'Unable to send message.')));
        }
      })();
    },
    [],
  );

  return { messages, input, setInput, send, streaming: streamedReplyText(reply, busy), busy, choices, readyContext };
}
