// What the window has received during a session: audio, transcription and answers, each with the
// rules that keep a better state from being overwritten by a weaker one.

export type AudioState = 'waiting' | 'received' | 'no_data' | 'failed';
export type TranscriptState = 'waiting' | 'received' | 'failed';
export type AnswerState = 'waiting' | 'generating' | 'streaming' | 'received' | 'incomplete' | 'failed';

export interface ListenDiagnosticsState {
  audio: AudioState;
  transcript: TranscriptState;
  answer: AnswerState;
  interrupted: boolean;
}

export const INITIAL_DIAGNOSTICS: ListenDiagnosticsState = { audio: 'waiting', transcript: 'waiting', answer: 'waiting', interrupted: false };

export const TRANSCRIPTION_FAILED_TEXT = 'Realtime transcription failed';

export type DiagnosticsChange =
  | { field: 'audio'; value: AudioState }
  | { field: 'transcript'; value: TranscriptState }
  | { field: 'answer'; value: AnswerState };

// A change request, applied only while listening.
export function applyChange(state: ListenDiagnosticsState, change: DiagnosticsChange, listening: boolean): ListenDiagnosticsState {
  if (!listening) return state;
  switch (change.field) {
    case 'audio':
      if (change.value === 'no_data' && state.audio !== 'waiting') return state;
      return state.audio === change.value ? state : { ...state, audio: change.value };
    case 'transcript':
      return state.transcript === change.value ? state : { ...state, transcript: change.value };
    case 'answer': {
      const value = state.answer === 'streaming' && (change.value === 'failed' || change.value === 'waiting') ? 'incomplete' : change.value;
      return state.answer === value ? state : { ...state, answer: value };
    }
  }
}

// A measured level says audio arrives, unless capture already failed.
export function applyLevel(state: ListenDiagnosticsState, level: unknown, listening: boolean): ListenDiagnosticsState {
  if (!listening || typeof level !== 'number' || !Number.isFinite(level)) return state;
  if (state.audio === 'failed' || state.audio === 'received') return state;
  return { ...state, audio: 'received' };
}

export function answerErrorChange(text: unknown): DiagnosticsChange {
  return text === TRANSCRIPTION_FAILED_TEXT ? { field: 'transcript', value: 'failed' } : { field: 'answer', value: 'failed' };
}

type Field = 'audio' | 'transcript' | 'answer';

// The key (section "listen") of one row's value, in the order the rows are decided.
export function rowValueKey(state: ListenDiagnosticsState, field: Field, listening: boolean, paused: boolean): string {
  const value = state[field];
  if (value === 'failed') return 'diagnostics.failed';
  if (value === 'incomplete') return 'request_incomplete';
  if (paused) return 'status_paused';
  if (!listening) return 'status_stopped';
  if (value === 'generating' || value === 'streaming') return 'status_responding';
  return `diagnostics.${value}`;
}

export const ROW_FALLBACKS: Record<string, string> = {
  'diagnostics.failed': 'Failure reported',
  request_incomplete: 'Incomplete answer',
  status_paused: 'Paused',
  'status_stopped': 'Stopped',
  status_responding: 'Vrix responding...',
  'diagnostics.waiting': 'Waiting',
  'diagnostics.received': 'Receipt confirmed',
  'diagnostics.no_data': 'No data',
};

export type Severity = 'error' | 'warning' | 'none';

// The status control: red for an interruption or a failure, amber for missing audio or a cut answer.
export function diagnosticsSeverity(state: ListenDiagnosticsState): Severity {
  if (state.interrupted || state.audio === 'failed' || state.transcript === 'failed' || state.answer === 'failed') return 'error';
  if (state.audio === 'no_data' || state.answer === 'incomplete') return 'warning';
  return 'none';
}

// The help lines under the rows, as keys of section "listen".
export function diagnosticsHelpKeys(state: ListenDiagnosticsState): string[] {
  const keys: string[] = [];
  if (state.audio === 'failed' || state.audio === 'no_data') keys.push('diagnostics.audio_help');
  if (state.interrupted) keys.push('network_interrupted');
  else if (state.transcript === 'failed') keys.push('diagnostics.transcript_help');
  if (state.answer === 'failed') keys.push('diagnostics.answer_help');
  return keys;
}
