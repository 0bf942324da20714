import { invoke } from '../transport';
import { checked } from './checked';
import type { ReadingFollowUpdate } from '../types';
import { onPayload } from './subscribe';

export const readingFollowApi = {
  available: (language = 'en') => invoke<boolean>(...checked('reading_follow_available', { language })),
  requestMicrophone: () => invoke<boolean>(...checked('request_microphone_access')),
  start: (followId: string, requestId: string, cues: string[], mode: 'cues' | 'words' = 'cues', language = 'en') =>
    invoke<null>(...checked('start_reading_follow', { followId, requestId, cues, mode, language })),
  stop: (followId: string) => invoke<null>(...checked('stop_reading_follow', { followId })),
  onUpdate: (cb: (update: ReadingFollowUpdate) => void) => onPayload('reading-follow:update', cb),
};
