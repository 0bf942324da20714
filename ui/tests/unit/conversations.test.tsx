// The conversation list state: records in page form, newest first, and the French error texts the
// page shows for each failed operation (the native commands fail with plain text).
import { act, renderHook, waitFor } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { FakeTransport, type FakeCommand } from '../../src/bridge/fake_transport';
import { installTransport } from '../../src/bridge/transport';
import { conversationOf, NEW_CONVERSATION_TITLE } from '../../src/components/features/chat/conversationService';
import { CONVERSATION_ERRORS, useConversations } from '../../src/components/features/chat/useConversations';
import type { ConversationRecord } from '../../src/bridge/commands';
import fr from '../../src/i18n/locales/fr.json';

const record = (id: string, updatedAt: number, extra: Partial<ConversationRecord> = {}): ConversationRecord => ({
  id,
  title: `T${id}`,
  type: 'listen',
  createdAt: 1,
  updatedAt,
  totalTokens: 0,
  noteIds: null,
  tags: null,
  pinned: false,
  messages: [],
  ...extra,
});

function install(commands: Record<string, FakeCommand>) {
  const fake = new FakeTransport(commands, 'listen');
  installTransport(fake);
  return fake;
}

const fail = (text: string) => () => Promise.reject(text);

describe('conversation records in page form', () => {
  it('parses the JSON lists, keeps only present message metadata', () => {
    const c = conversationOf(
      record('a', 5, {
        noteIds: '["n1"]',
        tags: 'not json',
        messages: [
          { id: 'm', conversationId: 'a', role: 'user', content: 'q', type: 'audio', timestamp: 1, tokensUsed: 7, audioUrl: null, imageUrl: null, model: 'gpt' },
          { id: 'n', conversationId: 'a', role: 'user', content: 'q', type: 'audio', timestamp: 1, tokensUsed: null as unknown as number, audioUrl: null, imageUrl: null, model: null },
        ],
      }),
    );
    expect(c.metadata).toEqual({ totalTokens: 0, pinned: false, noteIds: ['n1'] });
    expect(c.messages[0]!.metadata).toEqual({ tokensUsed: 7, model: 'gpt' });
    expect('metadata' in c.messages[1]!).toBe(false);
  });
});

describe('useConversations', () => {
  it('loads newest first, creates with a default title, and appends added messages with their tokens', async () => {
    const fake = install({
      get_conversations: () => [record('old', 1), record('new', 9)],
      create_conversation: (args) => record('c', 10, { title: String(args.title) }),
      add_message: (args) => ({ id: 'm1', conversationId: args.conversationId, ...(args.message as object), tokensUsed: 3 }),
    });
    const { result } = renderHook(() => useConversations());
    await waitFor(() => expect(result.current.loading).toBe(false));
    expect(result.current.conversations.map((c) => c.id)).toEqual(['new', 'old']);
    await act(async () => {
      await result.current.createConversation('   ', 'listen', { role: 'user', content: 'q', type: 'audio', timestamp: 1 });
    });
    expect(fake.calls.find((c) => c.command === 'create_conversation')!.args).toEqual({
      title: NEW_CONVERSATION_TITLE,
      conversationType: 'listen',
      initialMessage: { role: 'user', content: 'q', type: 'audio', timestamp: 1, tokensUsed: null, audioUrl: null, imageUrl: null, model: null },
    });
    await act(async () => {
      await result.current.addMessage('c', { role: 'assistant', content: 'a', type: 'audio', timestamp: 2 });
    });
    const c = result.current.conversations[0]!;
    expect(c.id).toBe('c');
    expect(c.messages.map((m) => m.content)).toEqual(['a']);
    expect(c.metadata.totalTokens).toBe(3);
  });

  it.each([
    ['createConversation', 'create_conversation', 'Error while creating', (h: ReturnType<typeof useConversations>) => h.createConversation('t', 'listen')],
    ['addMessage', 'add_message', 'Error while adding the message', (h: ReturnType<typeof useConversations>) => h.addMessage('c', { role: 'user', content: 'x', type: 'audio', timestamp: 1 })],
    ['renameConversation', 'rename_conversation', 'Error while renaming', (h: ReturnType<typeof useConversations>) => h.renameConversation('c', 'x')],
    ['deleteConversation', 'delete_conversation', 'Error while deleting', (h: ReturnType<typeof useConversations>) => h.deleteConversation('c')],
    ['togglePin', 'toggle_pin', 'Error while pinning', (h: ReturnType<typeof useConversations>) => h.togglePin('c')],
  ])("a failed %s answers nothing and shows its text in the user's language", async (_name, command, text, run) => {
    install({ get_conversations: () => [], [command]: fail('database is locked') });
    const { result } = renderHook(() => useConversations());
    await waitFor(() => expect(result.current.loading).toBe(false));
    let answer: unknown;
    await act(async () => {
      answer = await run(result.current);
    });
    expect([null, false]).toContain(answer);
    expect(result.current.error).toBe(text);
  });

  it("the French table keeps each operation's own French text", () => {
    const table = fr.conversations as Record<string, string>;
    for (const [operation, text] of Object.entries(CONVERSATION_ERRORS)) expect(table[`error_${operation}`], operation).toBe(text);
  });

  it('a failed load is logged by the service and leaves an empty list', async () => {
    install({ get_conversations: fail('no database') });
    const { result } = renderHook(() => useConversations());
    await waitFor(() => expect(result.current.loading).toBe(false));
    expect(result.current.conversations).toEqual([]);
    expect(result.current.error).toBeNull();
  });
});
