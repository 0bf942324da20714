// Compiled by `npm test` with tsc and never run: every line marked `@ts-expect-error` must fail to
// type-check (tsc reports a marked line that compiles), and every unmarked line must pass.
import { call, checked } from '../../src/bridge/api/checked';
import { onMember, onPayload, onSignal } from '../../src/bridge/api/subscribe';
import { emit, emitTo, listen } from '../../src/bridge/transport';
import { currentWindow } from '../../src/bridge/window';
import { realtimeApi } from '../../src/bridge/api/realtime';

export function commandNames(): void {
  checked('get_notes');
  checked('open_external', { url: 'https://example.com' });
  // @ts-expect-error a misspelt command name
  checked('get_notess');
  // @ts-expect-error a plugin command is not a page command
  checked('plugin:window|close');
  const name: string = 'get_notes';
  // @ts-expect-error a name only known at run time
  checked(name);
}

export function commandArguments(): void {
  checked('update_note', { id: 'n1', title: 'Title', favorite: null });
  checked('dock_drag_move', { window: 'listen', mouseX: 10, mouseY: 20 });
  checked('get_version', {});
  // @ts-expect-error a required argument left out
  checked('open_external');
  // @ts-expect-error a required member left out
  checked('delete_note', {});
  // @ts-expect-error an argument of the wrong type
  checked('open_external', { url: 42 });
  // @ts-expect-error a value outside the argument's union
  checked('dock_drag_move', { window: 'notes', mouseX: 10, mouseY: 20 });
  // @ts-expect-error an argument under its native snake_case name
  checked('delete_note', { id: 'n1', note_id: 'n1' });
  // @ts-expect-error an argument given to a command that takes none
  checked('get_version', { verbose: true });
}

export function eventNames(): void {
  void onPayload('conversations:updated', (changed) => changed.conversationId);
  void onSignal('realtime:connected', () => {});
  void onMember('update:progress', 'percent', () => {});
  void listen('theme-sync', () => {});
  void emit('update:found');
  void emitTo('listen', 'listen:close-requested');
  void currentWindow.listen('text-chat-chunk', () => {});
  // @ts-expect-error a misspelt event name
  void onPayload('notes:delete', () => {});
  // @ts-expect-error an unknown event
  void onSignal('realtime:reconnected', () => {});
  // @ts-expect-error an unknown event
  void onMember('update:percent', 'percent', () => {});
  // @ts-expect-error an unknown event
  void listen('theme-synced', () => {});
  // @ts-expect-error an unknown event
  void emit('update:done');
  // @ts-expect-error an unknown event
  void currentWindow.listen('text-chat-chunks', () => {});
  // @ts-expect-error an unknown realtime event through the Listen helpers
  void realtimeApi.onAnswerChunks(() => {});
}

export function resultsAndPayloads(): void {
  void call('create_folder', { name: 'Interviews' }).then((folder) => folder.updatedAt);
  void call('list_folders').then((folders) => folders.map((f) => f.name));
  void onPayload('folders:created', (folder) => folder.createdAt);
  void onPayload('notes:deleted', (deleted) => deleted.id);
  // @ts-expect-error a member the answer's record does not have
  void call('create_folder', { name: 'Interviews' }).then((folder) => folder.title);
  // @ts-expect-error a member of the wrong type in the answer
  void call('get_cursor_private_status').then((status): string => status.revision);
  // @ts-expect-error a command whose answer no native record describes has no typed call
  void call('get_platform');
  // @ts-expect-error a payload member the record does not have
  void onPayload('folders:created', (folder) => folder.title);
  // @ts-expect-error a payload type other than the record's
  void onPayload('notes:deleted', (deleted: { id: number }) => deleted.id);
}

export function eventPayloads(): void {
  void onPayload('realtime:question-promoted', (p) => {
    const question: string = p.question;
    const priority: number = p.priority;
    return [question, priority];
  });
  void onMember('update:progress', 'percent', (percent) => {
    const value: number = percent;
    return value;
  });
  void listen('realtime:requests', (m) => m.payload.map((r) => r.id));
  void currentWindow.listen('text-chat-chunk', (m) => m.payload.length);
  void realtimeApi.onAnswerChunk((chunk) => {
    const accumulated: string = chunk.accumulated;
    const question: string = chunk.question;
    return [accumulated, question];
  });
  void realtimeApi.onAnswerError((text) => text.length);
  void emit('realtime:mic-level', 0.5);
  void emit('realtime:mic-level', null);
  // @ts-expect-error a member the payload does not have
  void onPayload('notes:deleted', (deleted) => deleted.noteId);
  void onPayload('realtime:question-promoted', (p) => {
    // @ts-expect-error a member of the wrong type
    const priority: string = p.priority;
    return priority;
  });
  // @ts-expect-error a callback expecting another payload
  void onPayload('realtime:answer-end', (end: { answer: number }) => end.answer);
  // @ts-expect-error a member the answer chunk does not have, through the Listen helpers
  void realtimeApi.onAnswerChunk((chunk) => chunk.text);
  // @ts-expect-error the answer error is a text, not a record
  void realtimeApi.onAnswerError((error) => error.message);
  // @ts-expect-error a member the payload does not have
  void onMember('update:progress', 'percentage', () => {});
  // @ts-expect-error a member of an event without a record payload
  void onMember('realtime:answer-error', 'message', () => {});
  // @ts-expect-error a payload of the wrong type
  void emit('realtime:mic-level', 'loud');
  // @ts-expect-error a payload given to an event that carries none
  void emit('update:found', { version: '2.0' });
  // @ts-expect-error a payload left out
  void emit('realtime:mic-level');
}

export function notesConversationsAndRequests(): void {
  void call('get_notes').then((notes) => notes.map((n) => n.folderId ?? n.noteType));
  void call('delete_note', { id: 'n1' }).then((nothing): null => nothing);
  void call('follow_up_listen_request', { parentId: 'r1', instruction: 'more' }).then((r) => r.parentId?.length);
  void onPayload('realtime:requests', (requests) => requests.filter((r) => r.status === 'answered'));
  void onPayload('conversations:created', (c) => c.messages.map((m) => m.tokensUsed ?? 0));
  void onPayload('notes:updated', (note) => note.updatedAt);
  // @ts-expect-error a member the note does not have
  void call('get_notes').then((notes) => notes[0].folder);
  // @ts-expect-error an optional member is null when absent, never undefined
  void call('get_notes').then((notes): string | undefined => notes[0].tags);
  // @ts-expect-error a status outside the request's texts
  void onPayload('realtime:request-updated', (r) => r.status === 'done');
  // @ts-expect-error a message's tokens may be null
  void call('get_conversation', { id: 'c1' }).then((c): number => c.messages[0].tokensUsed);
  // @ts-expect-error a timeline is not a request
  void onPayload('realtime:question-timeline', (cycle) => cycle.taskId);
}
