// Every wrapper method against the command it stands for: the name and the one argument object,
// as the bridge's tables give them (undefined members absent, null kept, {} when there are none).
import { beforeEach, describe, expect, it } from 'vitest';
import * as api from '../../src/bridge/api';
import { FakeTransport } from '../../src/bridge/fake_transport';
import { installTransport } from '../../src/bridge/transport';
import type { NewConversationMessage, PrepSheetRequest } from '../../src/bridge/types';

const {
  notesApi,
  foldersApi,
  settingsApi,
  windowApi,
  onboardingApi,
  authApi,
  appInfoApi,
  chatStreamApi,
  realtimeApi,
  resumeApi,
  conversationsApi,
  screenCaptureApi,
  audioCheckApi,
  readingFollowApi,
  practiceApi,
  practiceVoiceApi,
  notchApi,
  dockDragApi,
  hudDragApi,
  cursorPrivateApi,
  dockPrefsApi,
  permissionsApi,
  updaterApi,
} = api;

const message: NewConversationMessage = {
  role: 'user',
  content: 'hi',
  type: 'text',
  timestamp: 1,
  tokensUsed: 0,
  audioUrl: null,
  imageUrl: null,
  model: null,
};
const prep: PrepSheetRequest = { kind: 'interview', language: 'en', target: 'Engineer' };
const settings = {
  audioSource: 'mic',
  qualityMode: 'balanced',
  alwaysOnTop: true,
  autoDeleteDays: 30,
  enableNotifications: true,
  hasSeenTutorial: false,
  shortcuts: {
    listen: 'a',
    answer: 'b',
    panel: 'c',
    notes: 'd',
    context: 'e',
    hide: 'f',
    opacity: 'g',
    opacityUp: 'h',
    opacityDown: 'i',
    cursorPrivate: '',
  },
};

type Row = [string, () => Promise<unknown>, string, Record<string, unknown>];

const rows: Row[] = [
  // notesApi
  ['notesApi.getNotes', () => notesApi.getNotes(), 'get_notes', {}],
  [
    'notesApi.createNote',
    () => notesApi.createNote('T', 'C', 'a,b', 'manual', 'ready', 'tr', 12),
    'create_note',
    { title: 'T', content: 'C', tags: 'a,b', noteType: 'manual', status: 'ready', transcript: 'tr', duration: 12 },
  ],
  ['notesApi.createNote (two arguments)', () => notesApi.createNote('T', 'C'), 'create_note', { title: 'T', content: 'C' }],
  [
    'notesApi.updateNote',
    () => notesApi.updateNote('n1', { title: 'x', color: null, favorite: undefined }),
    'update_note',
    { id: 'n1', title: 'x', color: null },
  ],
  ['notesApi.deleteNote', () => notesApi.deleteNote('n1'), 'delete_note', { id: 'n1' }],
  ['notesApi.cleanupOldNotes', () => notesApi.cleanupOldNotes(30), 'cleanup_old_notes', { autoDeleteDays: 30 }],
  [
    'notesApi.generateNoteFromTranscript',
    () => notesApi.generateNoteFromTranscript('a\nb', 'tok', 61, 1000, '[]'),
    'generate_note_from_transcript',
    { transcript: 'a\nb', token: 'tok', durationSec: 61, sessionStartedAt: 1000, qa: '[]' },
  ],
  [
    'notesApi.generateNoteFromTranscript (no session start, no qa)',
    () => notesApi.generateNoteFromTranscript('a', 'tok', 0),
    'generate_note_from_transcript',
    { transcript: 'a', token: 'tok', durationSec: 0 },
  ],
  ['notesApi.previewSummary', () => notesApi.previewSummary('n1', 'tok', 'short'), 'preview_note_summary', { id: 'n1', token: 'tok', instruction: 'short' }],
  // foldersApi
  ['foldersApi.listFolders', () => foldersApi.listFolders(), 'list_folders', {}],
  ['foldersApi.createFolder', () => foldersApi.createFolder('Work'), 'create_folder', { name: 'Work' }],
  ['foldersApi.renameFolder', () => foldersApi.renameFolder('f1', 'Home'), 'rename_folder', { id: 'f1', name: 'Home' }],
  ['foldersApi.deleteFolder', () => foldersApi.deleteFolder('f1'), 'delete_folder', { id: 'f1' }],
  // settingsApi
  [
    'settingsApi.registerShortcut',
    () => settingsApi.registerShortcut('opacity_up', 'CommandOrControl+Shift+Up'),
    'register_app_shortcut',
    { shortcutType: 'opacity_up', accelerator: 'CommandOrControl+Shift+Up' },
  ],
  ['settingsApi.saveSettings', () => settingsApi.saveSettings(settings), 'save_settings', { settings }],
  // windowApi
  ...(
    [
      ['openListenWindow', 'open_listen_window'],
      ['closeListenWindow', 'close_listen_window'],
      ['takePendingScreenAnalysis', 'take_pending_screen_analysis'],
      ['openInputWindow', 'open_input_window'],
      ['closeInputWindow', 'close_input_window'],
      ['openPanelWindow', 'open_panel_window'],
      ['closePanelWindow', 'close_panel_window'],
      ['openNotesWindow', 'open_notes_window'],
      ['closeNotesWindow', 'close_notes_window'],
      ['closeHubBrightnessWindow', 'close_hub_brightness_window'],
      ['openPracticeWindow', 'open_practice_window'],
      ['closePracticeWindow', 'close_practice_window'],
      ['openHelpWindow', 'open_help_window'],
      ['openAuthWindow', 'open_auth_window'],
      ['closeAuthWindow', 'close_auth_window'],
      ['openPermissionsWindow', 'open_permissions_window'],
      ['closePermissionsWindow', 'close_permissions_window'],
      ['openWhatsNewWindow', 'open_whats_new_window'],
      ['closeWhatsNewWindow', 'close_whats_new_window'],
      ['openUpdateWindow', 'open_update_window'],
      ['showUpdateWindow', 'show_update_window'],
      ['closeUpdateWindow', 'close_update_window'],
      ['quit', 'quit'],
    ] as const
  ).map(([method, command]): Row => [`windowApi.${method}`, () => (windowApi[method] as () => Promise<unknown>)(), command, {}]),
  [
    'windowApi.openHubBrightnessWindow',
    () => windowApi.openHubBrightnessWindow(40, 300),
    'open_hub_brightness_window',
    { contentCenterY: 40, contentRightX: 300 },
  ],
  [
    'windowApi.openDetachedNoteWindow',
    () => windowApi.openDetachedNoteWindow({ noteId: 'n1', title: 'T', width: 500, height: 600 }),
    'open_detached_note_window',
    { noteId: 'n1', title: 'T', width: 500, height: 600 },
  ],
  ['windowApi.closeDetachedNoteWindow', () => windowApi.closeDetachedNoteWindow('n1'), 'close_detached_note_window', { noteId: 'n1' }],
  // onboardingApi
  ['onboardingApi.getTutorialStatus', () => onboardingApi.getTutorialStatus(), 'get_tutorial_status', {}],
  ['onboardingApi.completeTutorial', () => onboardingApi.completeTutorial(), 'complete_tutorial', {}],
  ['onboardingApi.restartTutorial', () => onboardingApi.restartTutorial(), 'restart_tutorial', {}],
  ['onboardingApi.setIntroBlur', () => onboardingApi.setIntroBlur(false), 'set_intro_blur', { enabled: false }],
  // authApi, appInfoApi
  ['authApi.getAuthState', () => authApi.getAuthState(), 'get_auth_state', {}],
  ['authApi.signIn', () => authApi.signIn(), 'sign_in', {}],
  ['authApi.saveToken', () => authApi.saveToken('tok'), 'save_token', { token: 'tok' }],
  ['authApi.signOut', () => authApi.signOut(), 'sign_out', {}],
  ['authApi.refreshToken', () => authApi.refreshToken('tok'), 'refresh_token', { token: 'tok' }],
  ['appInfoApi.getPlatform', () => appInfoApi.getPlatform(), 'get_platform', {}],
  ['appInfoApi.openExternal', () => appInfoApi.openExternal('mailto:a@b.c'), 'open_external', { url: 'mailto:a@b.c' }],
  // chatStreamApi
  [
    'chatStreamApi.streamChat',
    () => chatStreamApi.streamChat([{ role: 'user', content: 'q' }], 'tok', 'gpt-5.6', 'ask'),
    'stream_chat',
    { messages: [{ role: 'user', content: 'q' }], token: 'tok', model: 'gpt-5.6', feature: 'ask' },
  ],
  ['chatStreamApi.streamChat (no model)', () => chatStreamApi.streamChat([], 'tok'), 'stream_chat', { messages: [], token: 'tok' }],
  [
    'chatStreamApi.streamClaudeChat',
    () => chatStreamApi.streamClaudeChat([], 'tok', 'claude-sonnet-5', 'vision'),
    'stream_claude_chat',
    { messages: [], token: 'tok', model: 'claude-sonnet-5', feature: 'vision' },
  ],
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
  // realtimeApi
  [
    'realtimeApi.startSession',
    () => realtimeApi.startSession('tok', { mode: 'interview' }, 'system'),
    'start_realtime_session',
    { token: 'tok', context: { mode: 'interview' }, audioSource: 'system' },
  ],
  [
    'realtimeApi.startSession (stored context)',
    () => realtimeApi.startSession('tok', undefined, 'mic'),
    'start_realtime_session',
    { token: 'tok', audioSource: 'mic' },
  ],
  ['realtimeApi.stopSession', () => realtimeApi.stopSession(), 'stop_realtime_session', {}],
  ['realtimeApi.pause', () => realtimeApi.pause(), 'pause_realtime_session', {}],
  ['realtimeApi.resume', () => realtimeApi.resume(), 'resume_realtime_session', {}],
  ['realtimeApi.sendAudioChunk', () => realtimeApi.sendAudioChunk('AAAA'), 'send_audio_chunk', { audioBase64: 'AAAA' }],
  ['realtimeApi.getListenContext', () => realtimeApi.getListenContext(), 'get_listen_context', {}],
  [
    'realtimeApi.updateListenContext',
    () => realtimeApi.updateListenContext({ screenContext: 's' }),
    'update_listen_context',
    { context: { screenContext: 's' } },
  ],
  ['realtimeApi.setPreferredLanguage', () => realtimeApi.setPreferredLanguage('auto'), 'set_preferred_language', { language: 'auto' }],
  ['realtimeApi.getRecentTranscript', () => realtimeApi.getRecentTranscript(), 'get_recent_transcript', {}],
  ['realtimeApi.getContextSources', () => realtimeApi.getContextSources(), 'get_listen_context_sources', {}],
  ['realtimeApi.getRequests', () => realtimeApi.getRequests(), 'get_listen_requests', {}],
  ['realtimeApi.promoteRequest', () => realtimeApi.promoteRequest('r1'), 'promote_listen_request', { requestId: 'r1' }],
  ['realtimeApi.followUp', () => realtimeApi.followUp('r1', 'shorter'), 'follow_up_listen_request', { parentId: 'r1', instruction: 'shorter' }],
  // resumeApi (the pickers and the summary have tests of their own)
  ['resumeApi.getStatus', () => resumeApi.getStatus(), 'get_resume_status', {}],
  ['resumeApi.getContext', () => resumeApi.getContext(), 'get_resume_context', {}],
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
  ['resumeApi.clear', () => resumeApi.clear(), 'clear_resume', {}],
  ['resumeApi.getAttachments', () => resumeApi.getAttachments(), 'get_context_attachments', {}],
  ['resumeApi.clearAttachment', () => resumeApi.clearAttachment(7), 'clear_context_attachment', { attachmentId: 7 }],
  // conversationsApi
  ['conversationsApi.getConversations', () => conversationsApi.getConversations('ask'), 'get_conversations', { conversationType: 'ask' }],
  ['conversationsApi.getConversations (every type)', () => conversationsApi.getConversations(), 'get_conversations', {}],
  ['conversationsApi.getConversation', () => conversationsApi.getConversation('c1'), 'get_conversation', { id: 'c1' }],
  [
    'conversationsApi.createConversation',
    () => conversationsApi.createConversation('T', 'ask', message),
    'create_conversation',
    { title: 'T', conversationType: 'ask', initialMessage: message },
  ],
  ['conversationsApi.addMessage', () => conversationsApi.addMessage('c1', message), 'add_message', { conversationId: 'c1', message }],
  [
    'conversationsApi.persistConversationMessage',
    () => conversationsApi.persistConversationMessage(null, 'T', 'ask', message),
    'persist_conversation_message',
    { conversationId: null, title: 'T', conversationType: 'ask', message },
  ],
  ['conversationsApi.renameConversation', () => conversationsApi.renameConversation('c1', 'New'), 'rename_conversation', { id: 'c1', newTitle: 'New' }],
  ['conversationsApi.deleteConversation', () => conversationsApi.deleteConversation('c1'), 'delete_conversation', { id: 'c1' }],
  ['conversationsApi.togglePin', () => conversationsApi.togglePin('c1'), 'toggle_pin', { id: 'c1' }],
  [
    'conversationsApi.linkConversationToNote',
    () => conversationsApi.linkConversationToNote('c1', 'n1'),
    'link_conversation_to_note',
    { conversationId: 'c1', noteId: 'n1' },
  ],
  ['conversationsApi.cleanupOldConversations', () => conversationsApi.cleanupOldConversations(7), 'cleanup_old_conversations', { olderThanDays: 7 }],
  // screenCaptureApi, audioCheckApi
  ['screenCaptureApi.listMonitors', () => screenCaptureApi.listMonitors(), 'list_capture_monitors', {}],
  ['screenCaptureApi.captureChatFrame', () => screenCaptureApi.captureChatFrame(2, 1500), 'capture_chat_frame', { monitorId: 2, maxAgeMs: 1500 }],
  ['screenCaptureApi.captureChatFrame (any display)', () => screenCaptureApi.captureChatFrame(), 'capture_chat_frame', {}],
  ['screenCaptureApi.startWatch', () => screenCaptureApi.startWatch(2), 'start_screen_watch', { monitorId: 2 }],
  ['screenCaptureApi.stopWatch', () => screenCaptureApi.stopWatch(), 'stop_screen_watch', {}],
  ['screenCaptureApi.watchStatus', () => screenCaptureApi.watchStatus(), 'screen_watch_status', {}],
  ['screenCaptureApi.watchImage', () => screenCaptureApi.watchImage('f1'), 'screen_watch_image', { id: 'f1' }],
  ['audioCheckApi.start', () => audioCheckApi.start('k1', 'mic'), 'start_audio_check', { id: 'k1', source: 'mic' }],
  ['audioCheckApi.stop', () => audioCheckApi.stop('k1'), 'stop_audio_check', { id: 'k1' }],
  ['audioCheckApi.status', () => audioCheckApi.status('k1'), 'audio_check_status', { id: 'k1' }],
  // readingFollowApi
  ['readingFollowApi.available (default language)', () => readingFollowApi.available(), 'reading_follow_available', { language: 'en' }],
  ['readingFollowApi.available', () => readingFollowApi.available('fr'), 'reading_follow_available', { language: 'fr' }],
  ['readingFollowApi.requestMicrophone', () => readingFollowApi.requestMicrophone(), 'request_microphone_access', {}],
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
  ['readingFollowApi.stop', () => readingFollowApi.stop('f1'), 'stop_reading_follow', { followId: 'f1' }],
  // practiceApi, practiceVoiceApi
  ['practiceApi.prepSheet', () => practiceApi.prepSheet(prep, 'tok'), 'practice_prep_sheet', { request: prep, token: 'tok' }],
  [
    'practiceApi.reviewPractice',
    () => practiceApi.reviewPractice({ ...prep, turns: [] }, 'tok'),
    'practice_review',
    { request: { ...prep, turns: [] }, token: 'tok' },
  ],
  ['practiceApi.researchCompany', () => practiceApi.researchCompany({ company: 'Acme' }, null), 'research_company', { request: { company: 'Acme' }, token: '' }],
  ['practiceVoiceApi.start', () => practiceVoiceApi.start('tok', 'Be brief'), 'start_practice_voice', { token: 'tok', instructions: 'Be brief' }],
  [
    'practiceVoiceApi.reportUsage',
    () => practiceVoiceApi.reportUsage('res1', 1234),
    'report_practice_voice_usage',
    { reservationId: 'res1', totalTokens: 1234 },
  ],
  // desktop wrappers
  ['notchApi.hasNotch', () => notchApi.hasNotch(), 'has_notch', {}],
  [
    'notchApi.showNotification',
    () => notchApi.showNotification('Saved', 'success', 3000),
    'show_notch_notification',
    { message: 'Saved', notifType: 'success', durationMs: 3000 },
  ],
  ['notchApi.setInteractive', () => notchApi.setInteractive(true), 'set_notch_interactive', { interactive: true }],
  ['dockDragApi.dragStart', () => dockDragApi.dragStart('listen', 10, 20), 'dock_drag_start', { window: 'listen', mouseX: 10, mouseY: 20 }],
  ['dockDragApi.dragMove', () => dockDragApi.dragMove('input', 11.5, -3), 'dock_drag_move', { window: 'input', mouseX: 11.5, mouseY: -3 }],
  ['dockDragApi.dragEnd', () => dockDragApi.dragEnd('listen'), 'dock_drag_end', { window: 'listen' }],
  ['dockDragApi.reflow', () => dockDragApi.reflow(), 'dock_reflow', {}],
  ['hudDragApi.dragStart', () => hudDragApi.dragStart(1, 2), 'hud_drag_start', { mouseX: 1, mouseY: 2 }],
  ['hudDragApi.dragMove', () => hudDragApi.dragMove(3, 4), 'hud_drag_move', { mouseX: 3, mouseY: 4 }],
  ['hudDragApi.dragEnd', () => hudDragApi.dragEnd(), 'hud_drag_end', {}],
  ['cursorPrivateApi.status', () => cursorPrivateApi.status(), 'get_cursor_private_status', {}],
  ['cursorPrivateApi.toggle', () => cursorPrivateApi.toggle(), 'toggle_cursor_private', {}],
  ['dockPrefsApi.get', () => dockPrefsApi.get(), 'get_dock_preferences', {}],
  ['dockPrefsApi.setVisible', () => dockPrefsApi.setVisible(false), 'update_dock_preferences', { visible: false }],
  ['dockPrefsApi.setIconStyle', () => dockPrefsApi.setIconStyle('night'), 'update_dock_preferences', { iconStyle: 'night' }],
  ['dockPrefsApi.setAnimateListen', () => dockPrefsApi.setAnimateListen(true), 'update_dock_preferences', { animateListen: true }],
  ['dockPrefsApi.resetIcon', () => dockPrefsApi.resetIcon(), 'update_dock_preferences', { resetIcon: true }],
  ['dockPrefsApi.setListening', () => dockPrefsApi.setListening(true), 'set_dock_listening', { active: true }],
  // permissionsApi (the microphone pair has tests of its own)
  ['permissionsApi.getStatus', () => permissionsApi.getStatus(), 'get_permissions_status', {}],
  ['permissionsApi.openSettings', () => permissionsApi.openSettings('screen'), 'open_settings_pane', { kind: 'screen' }],
  ['permissionsApi.requestScreenCapture', () => permissionsApi.requestScreenCapture(), 'request_screen_capture_access', {}],
  ['permissionsApi.restart', () => permissionsApi.restart(), 'plugin:process|restart', {}],
  // updaterApi
  ['updaterApi.checkForUpdate', () => updaterApi.checkForUpdate(), 'check_for_update', {}],
  ['updaterApi.installUpdate', () => updaterApi.installUpdate(), 'install_update', {}],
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
