// A short chat in which the AI rewrites the note; a finished reply can be applied as the new body.
// The conversation lives while the panel is open.
import { X } from 'lucide-react';
import { useEffect, useMemo, useRef, useState } from 'react';
import { authApi } from '../../../bridge/api/auth';
import { chatStreamApi } from '../../../bridge/api/chat';
import { useToast } from '../../../hooks/useToast';
import { errorTextFor } from '../../../lib/error_texts';
import { trackEvent } from '../../../lib/telemetry';
import { ChatInterface, type ChatMessageView } from '../chat/ChatInterface';
import type { Translate } from './types';
import { logFailure } from '../../../lib/logger';

export interface NoteChatMessage {
  id: string;
  role: 'user' | 'assistant';
  content: string;
}

export function systemPrompt(noteContent: string): string {
  return (
    'You are a note-editing assistant helping the user improve a note through conversation. The current note content (HTML) is:\n' +
    `${noteContent}\n` +
    'Respond with the FULL improved note content as simple HTML using <p>, <ul> and <li> tags only — no markdown, no extra commentary, no code fences — so it can be applied directly to replace the note if the user chooses to.'
  );
}

export function NoteChatPanel({ t, noteContent, onApply, onClose }: { t: Translate; noteContent: string; onApply: (html: string) => void; onClose: () => void }) {
  const toast = useToast();
  const [messages, setMessages] = useState<NoteChatMessage[]>([]);
  const [input, setInput] = useState('');
  const [streaming, setStreaming] = useState(false);
  const streamingRef = useRef(false);
  const streamId = useRef<string | null>(null);
  const promptRef = useRef<HTMLTextAreaElement>(null);

  useEffect(() => promptRef.current?.focus(), []);

  const end = () => {
    streamingRef.current = false;
    streamId.current = null;
    setStreaming(false);
  };

  useEffect(() => {
    const chunk = chatStreamApi.onChunk((text) => {
      const id = streamId.current;
      if (!id) return;
      setMessages((list) => list.map((m) => (m.id === id ? { ...m, content: m.content + text } : m)));
    });
    const done = chatStreamApi.onEnd((payload) => {
      if (!streamId.current) return;
      end();
      if (payload && payload.success === false) toast.error(errorTextFor(t, (payload as { error?: unknown }).error));
    });
    for (const off of [chunk, done]) off.catch(logFailure('❌ chat stream events could not be followed', 'warn'));
    return () => {
      // A subscription that never registered has nothing to release; its failure is logged where it is made.
      for (const off of [chunk, done]) off.then((f) => f()).catch(() => {});
    };
  }, [t, toast]);

  const send = async (raw: string) => {
    const text = raw.trim();
    if (!text || streamingRef.current) return;
    setInput('');
    trackEvent('notes.ai_chat_used', { turnCount: messages.length });
    const history = messages.map(({ role, content }) => ({ role, content }));
    const user: NoteChatMessage = { id: crypto.randomUUID(), role: 'user', content: text };
    const reply: NoteChatMessage = { id: crypto.randomUUID(), role: 'assistant', content: '' };
    setMessages((list) => [...list, user, reply]);
    streamingRef.current = true;
    streamId.current = reply.id;
    setStreaming(true);
    try {
      const auth = await authApi.getAuthState();
      if (!auth?.token) throw new Error('Not authenticated');
      await chatStreamApi.streamChat([{ role: 'system', content: systemPrompt(noteContent) }, ...history, { role: 'user', content: text }], auth.token);
    } catch (e) {
      if (streamId.current !== reply.id) return;
      end();
      trackEvent('notes.ai_chat_failed', {});
      toast.error(errorTextFor(t, e));
    }
  };

  const views: ChatMessageView[] = useMemo(() => messages.map((m) => ({ id: m.id, content: m.content, from: m.role, timestamp: 0 })), [messages]);

  return (
    <aside className="note-chat-panel no-drag" aria-label={t('notes', 'improve_with_ai', 'Improve with AI')}>
      <header className="note-chat-head">
        <span className="chat-mark is-sliding" aria-hidden="true">
          ✦
        </span>
        <span className="note-chat-title">{t('notes', 'improve_with_ai', 'Improve with AI')}</span>
        <button type="button" className="icon-button" data-tooltip={t('notes', 'cancel', 'Cancel')} aria-label={t('notes', 'cancel', 'Cancel')} onClick={onClose}>
          <X size={14} />
        </button>
      </header>
      <ChatInterface
        messages={views}
        inputText={input}
        setInputText={setInput}
        onSubmit={(text) => void send(text)}
        isTextChatting={streaming}
        placeholder={t('notes', 'improve_instruction_placeholder', 'e.g. make it more concise, add bullet points...')}
        showSuggestions={false}
        showListenContext={false}
        showModelSelector={false}
        emptyStateTitle={t('notes', 'improve_instruction_label', 'What would you like to change? (optional)')}
        promptRef={promptRef}
        // Every finished reply can be applied, not only the latest: the user may prefer an earlier one.
        renderMessageActions={(m) => (
          <button type="button" className="notes-button primary" onClick={() => onApply(m.content)}>
            {t('notes', 'apply_suggestion', 'Apply')}
          </button>
        )}
      />
    </aside>
  );
}
