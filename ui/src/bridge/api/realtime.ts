import { invoke } from '../transport';
import { call, checked } from './checked';
import type { ContextSources, ListenContext } from '../types';
import type { EventName, EventPayload } from '../commands';
import { onPayload, onSignal } from './subscribe';

// The realtime events by the part of their name after "realtime:".
type AfterRealtime<E> = E extends `realtime:${infer Name}` ? Name : never;
type RealtimeEvent = AfterRealtime<EventName>;

const signal = (name: RealtimeEvent) => (cb: () => void) => onSignal(`realtime:${name}`, cb);
// The listener gets the payload type commands.ts declares for the event.
const payload =
  <N extends RealtimeEvent>(name: N) =>
  (cb: (payload: EventPayload[`realtime:${N}`]) => void) =>
    onPayload(`realtime:${name}` as `realtime:${N}` & EventName, cb);

export const realtimeApi = {
  startSession: (token: string, context: ListenContext | undefined, audioSource: string) =>
    invoke<null>(...checked('start_realtime_session', { token, context, audioSource })),
  stopSession: () => invoke<null>(...checked('stop_realtime_session')),
  pause: () => invoke<null>(...checked('pause_realtime_session')),
  resume: () => invoke<null>(...checked('resume_realtime_session')),
  sendAudioChunk: (audioBase64: string) => invoke<null>(...checked('send_audio_chunk', { audioBase64 })),
  getListenContext: () => invoke<ListenContext | null>(...checked('get_listen_context')),
  updateListenContext: (context: Partial<ListenContext>) => invoke<null>(...checked('update_listen_context', { context })),
  setPreferredLanguage: (language: string) => invoke<null>(...checked('set_preferred_language', { language })),
  getRecentTranscript: () => call('get_recent_transcript'),
  getContextSources: () => invoke<ContextSources>(...checked('get_listen_context_sources')),
  getRequests: () => call('get_listen_requests'),
  promoteRequest: (requestId: string) => call('promote_listen_request', { requestId }),
  followUp: (parentId: string, instruction: string) => call('follow_up_listen_request', { parentId, instruction }),

  onConnected: signal('connected'),
  onDisconnected: signal('disconnected'),
  onTransportInterrupted: signal('transport-interrupted'),
  // A level is a finite number or null (native code sends null for a level it could not measure);
  // anything else is dropped here, so a meter never draws NaN.
  onMicLevel: (cb: (level: number | null) => void) =>
    onPayload('realtime:mic-level', (level: unknown) => {
      if (level === null || (typeof level === 'number' && Number.isFinite(level))) cb(level);
    }),
  onMicNoSignal: signal('mic-no-signal'),
  onSystemAudioNoSignal: signal('system-audio-no-signal'),
  onMicCaptureFailed: signal('mic-capture-failed'),
  onSystemAudioCaptureDied: signal('system-audio-capture-died'),
  onServiceUnavailable: signal('service-unavailable'),
  onTranscriptDelta: payload('transcript-delta'),
  onTranscriptFinal: payload('transcript-final'),
  onQuestionPromoted: payload('question-promoted'),
  onAnswerStart: payload('answer-start'),
  onAnswerChunk: payload('answer-chunk'),
  onAnswerEnd: payload('answer-end'),
  onAnswerInterrupted: signal('answer-interrupted'),
  onAnswerError: payload('answer-error'),
  onDebugMetrics: payload('debug-metrics'),
  onQuestionTimeline: payload('question-timeline'),
  onRequests: payload('requests'),
  onRequestUpdated: payload('request-updated'),
  onContextApplied: signal('context-applied'),
};
