// The wrappers that do more than name their command: defaults, constant or renamed members, an
// options object spread into the arguments, a command outside the generated map. A wrapper that only
// passes its parameters under the same names to `call` or `checked` has nothing to test here: the
// generated command map makes a wrong name, a wrong member or a wrong type fail to compile, and the
// type fixture (tests/types/bridge_names.ts) checks that it does.
import { beforeEach, describe, expect, it } from 'vitest';
import * as api from '../../src/bridge/api';
import { FakeTransport } from '../../src/bridge/fake_transport';
import { installTransport } from '../../src/bridge/transport';

const { notesApi, windowApi, onboardingApi, chatStreamApi, realtimeApi, resumeApi, readingFollowApi, practiceApi, practiceVoiceApi, dockPrefsApi, permissionsApi } =
  api;

type Row = [string, () => Promise<unknown>, string, Record<string, unknown>];

const rows: Row[] = [
  // the note's changes spread beside its id, undefined members left out and null kept
  [
    'notesApi.updateNote',
    () => notesApi.updateNote('n1', { title: 'x', color: null, favorite: undefined }),
    'update_note',
    { id: 'n1', title: 'x', color: null },
  ],
  // an options object merged into the arguments
  [
    'chatStreamApi.streamVisionChat',
    () => chatStreamApi.streamVisionChat('p', 'data:image/jpeg;base64,AA', 'tok', 800, { messages: [], capturedAt: 5 }),
    'stream_vision_chat',
    { prompt: 'p', imageData: 'data:image/jpeg;base64,AA', token: 'tok', maxTokens: 800, messages: [], capturedAt: 5 },
  ],
  [
    'chatStreamApi.streamVisionChat (no options)',
    () => chatStreamApi.streamVisionChat('p', 'd', 'tok'),
    'stream_vision_chat',
    { prompt: 'p', imageData: 'd', token: 'tok' },
  ],
  // defaults
  [
    'resumeApi.getAskDocumentContext (default includeResume)',
    () => resumeApi.getAskDocumentContext(24000),
    'get_ask_document_context',
    { maxCharacters: 24000, includeResume: true },
  ],
  [
    'resumeApi.getAskDocumentContext',
    () => resumeApi.getAskDocumentContext(100, false),
    'get_ask_document_context',
    { maxCharacters: 100, includeResume: false },
  ],
  ['readingFollowApi.available (default language)', () => readingFollowApi.available(), 'reading_follow_available', { language: 'en' }],
  ['readingFollowApi.available', () => readingFollowApi.available('fr'), 'reading_follow_available', { language: 'fr' }],
  [
    'readingFollowApi.start (defaults)',
    () => readingFollowApi.start('f1', 'r1', ['a']),
    'start_reading_follow',
    { followId: 'f1', requestId: 'r1', cues: ['a'], mode: 'cues', language: 'en' },
  ],
  [
    'readingFollowApi.start',
    () => readingFollowApi.start('f1', 'r1', [], 'words', 'de'),
    'start_reading_follow',
    { followId: 'f1', requestId: 'r1', cues: [], mode: 'words', language: 'de' },
  ],
  // signed out: an empty token
  ['practiceApi.researchCompany', () => practiceApi.researchCompany({ company: 'Acme' }, null), 'research_company', { request: { company: 'Acme' }, token: '' }],
  ['practiceVoiceApi.start (signed out)', () => practiceVoiceApi.start(null, 'Be brief'), 'start_practice_voice', { token: '', instructions: 'Be brief' }],
  ['practiceVoiceApi.start', () => practiceVoiceApi.start('tok', 'Be brief'), 'start_practice_voice', { token: 'tok', instructions: 'Be brief' }],
  // one command behind several methods, each with its member
  ['dockPrefsApi.setVisible', () => dockPrefsApi.setVisible(false), 'update_dock_preferences', { visible: false }],
  ['dockPrefsApi.setIconStyle', () => dockPrefsApi.setIconStyle('night'), 'update_dock_preferences', { iconStyle: 'night' }],
  ['dockPrefsApi.setAnimateListen', () => dockPrefsApi.setAnimateListen(true), 'update_dock_preferences', { animateListen: true }],
  ['dockPrefsApi.resetIcon', () => dockPrefsApi.resetIcon(), 'update_dock_preferences', { resetIcon: true }],
  // outside the generated map
  ['permissionsApi.restart', () => permissionsApi.restart(), 'plugin:process|restart', {}],
];

let fake: FakeTransport;
// Every command answers with a marker of its own, so a result is seen to pass through untouched.
const answering = (result: unknown) =>
  new Proxy({} as Record<string, () => unknown>, { get: (_t, name) => (typeof name === 'string' ? () => result : undefined) });

describe('wrapper commands', () => {
  beforeEach(() => {
    fake = new FakeTransport(answering({ marker: 'result' }));
    installTransport(fake);
  });

  it.each(rows)('%s → %s', async (_name, call, command, args) => {
    await expect(call()).resolves.toEqual({ marker: 'result' });
    expect(fake.calls).toEqual([{ command, args }]);
  });

  it('passes rejection texts through untouched', async () => {
    installTransport(new FakeTransport(new Proxy({}, { get: () => () => Promise.reject('Session already active') })));
    await expect(realtimeApi.startSession('t', undefined, 'mic')).rejects.toBe('Session already active');
    await expect(notesApi.getNotes()).rejects.toBe('Session already active');
  });

  it('passes falsy results through unchanged', async () => {
    for (const value of [null, false, 0, '', []]) {
      installTransport(new FakeTransport(answering(value)));
      await expect(windowApi.takePendingScreenAnalysis()).resolves.toEqual(value);
    }
  });

  it('passes arguments of the wrong kind on and rejects with the native argument error', async () => {
    const native = new FakeTransport({
      cleanup_old_notes: (args) => {
        if (typeof args.autoDeleteDays !== 'number') throw 'invalid args `autoDeleteDays` for command `cleanup_old_notes`';
        return 0;
      },
    });
    installTransport(native);
    await expect(notesApi.cleanupOldNotes('thirty' as unknown as number)).rejects.toBe(
      'invalid args `autoDeleteDays` for command `cleanup_old_notes`',
    );
    expect(native.calls).toEqual([{ command: 'cleanup_old_notes', args: { autoDeleteDays: 'thirty' } }]);
  });

  it('emits "listen:close-requested" to the Listen window and "tutorial:restart" to all', async () => {
    await windowApi.requestListenWindowClose();
    await onboardingApi.notifyTutorialRestart();
    expect(fake.emitted).toEqual([
      { event: 'listen:close-requested', payload: undefined, target: 'listen' },
      { event: 'tutorial:restart', payload: undefined },
    ]);
    expect(fake.calls).toEqual([]);
  });
});
