import { invoke } from '../transport';
import { call, checked } from './checked';
import type { AudioCheckStatus } from '../types';

export const screenCaptureApi = {
  listMonitors: () => call('list_capture_monitors'),
  captureChatFrame: (monitorId?: number, maxAgeMs?: number) => call('capture_chat_frame', { monitorId, maxAgeMs }),
  startWatch: (monitorId?: number) => invoke<null>(...checked('start_screen_watch', { monitorId })),
  stopWatch: () => invoke<null>(...checked('stop_screen_watch')),
  watchStatus: () => call('screen_watch_status'),
  watchImage: (id: string) => invoke<string>(...checked('screen_watch_image', { id })),
};

export const audioCheckApi = {
  start: (id: string, source: 'mic' | 'system') => invoke<null>(...checked('start_audio_check', { id, source })),
  stop: (id: string) => invoke<null>(...checked('stop_audio_check', { id })),
  status: (id: string) => invoke<AudioCheckStatus>(...checked('audio_check_status', { id })),
};
