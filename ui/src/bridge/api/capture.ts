import { invoke } from '../transport';
import type { AudioCheckStatus, CapturedFrame, MonitorInfo, ScreenWatchStatus } from '../types';

export const screenCaptureApi = {
  listMonitors: () => invoke<MonitorInfo[]>('list_capture_monitors'),
  captureChatFrame: (monitorId?: number, maxAgeMs?: number) => invoke<CapturedFrame>('capture_chat_frame', { monitorId, maxAgeMs }),
  startWatch: (monitorId?: number) => invoke<null>('start_screen_watch', { monitorId }),
  stopWatch: () => invoke<null>('stop_screen_watch'),
  watchStatus: () => invoke<ScreenWatchStatus>('screen_watch_status'),
  watchImage: (id: string) => invoke<string>('screen_watch_image', { id }),
};

export const audioCheckApi = {
  start: (id: string, source: 'mic' | 'system') => invoke<null>('start_audio_check', { id, source }),
  stop: (id: string) => invoke<null>('stop_audio_check', { id }),
  status: (id: string) => invoke<AudioCheckStatus>('audio_check_status', { id }),
};
