import { invoke } from '../transport';
import type { ReadingFollowUpdate } from '../types';
import { onPayload } from './subscribe';

export const readingFollowApi = {
  available: (language = 'en') => invoke<boolean>('reading_follow_available', { language }),
  requestMicrophone: () => invoke<boolean>('request_microphone_access'),
  start: (followId: string, requestId: string, cues: string[], mode: 'cues' | 'words' = 'cues', language = 'en') =>
    invoke<null>('start_reading_follow', { followId, requestId, cues, mode, language }),
  stop: (followId: string) => invoke<null>('stop_reading_follow', { followId }),
  onUpdate: (cb: (update: ReadingFollowUpdate) => void) => onPayload('reading-follow:update', cb),
};
