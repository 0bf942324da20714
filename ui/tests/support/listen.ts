// What the Listen window's page tests share: a request record, the native answers every Listen
// window needs, and the window opened in Interview mode.
import { openWindow, type Replies, type Window, type WindowOptions } from './harness';

export const listenRequest = (id: string, extra: Record<string, unknown> = {}) => ({
  id,
  version: 1,
  question: `Question ${id}?`,
  answer: '',
  cues: [],
  suggestions: [],
  status: 'available',
  generationId: null,
  generationOrder: 0,
  translationLanguage: null,
  ...extra,
});

export const LISTEN_REPLIES: Replies = {
  cleanup_old_notes: { value: 0 },
  save_settings: { value: null },
  get_platform: { value: 'linux' },
  get_permissions_status: { value: { screen: 'granted', accessibility: 'granted', platform: 'linux' } },
  get_microphone_status: { value: 'granted' },
  get_auth_state: { value: { isAuthenticated: true, token: 'session-token-1' } },
  start_realtime_session: { value: null },
  stop_realtime_session: { value: null },
  pause_realtime_session: { value: null },
  resume_realtime_session: { value: null },
  update_listen_context: { value: null },
  get_recent_transcript: { value: [] },
  get_listen_requests: { value: [] },
  get_conversations: { value: [] },
  generate_note_from_transcript: { value: null },
  open_external: { value: null },
  has_notch: { value: false },
};

export const SYSTEM_AUDIO = { 'vrix-app-settings': JSON.stringify({ audioSource: 'system', notchNotificationMode: 'inApp' }) };

export function openListen(replies: Replies, options: Omit<WindowOptions, 'route' | 'replies'> = {}): Promise<Window> {
  return openWindow({ route: 'listen', ...options, storage: { ...SYSTEM_AUDIO, ...options.storage }, replies: { ...LISTEN_REPLIES, ...replies } });
}
