// What the status control, the waiting view and the footer clock show, as keys of section "listen"
// with their English fallbacks.
import { diagnosticsSeverity, type ListenDiagnosticsState } from './diagnostics';
import type { ListenMode } from './modes';

export interface SessionFlags {
  listening: boolean;
  isStarting: boolean;
  paused: boolean;
  answering: boolean;
}

export type StatusTone = 'amber' | 'green' | 'muted';

export interface StatusLabel {
  key: string;
  fallback: string;
  tone: StatusTone;
  pulsing: boolean;
}

export function statusLabel(f: SessionFlags): StatusLabel {
  if (f.isStarting) return { key: 'starting', fallback: 'Starting...', tone: 'amber', pulsing: true };
  if (f.paused) return { key: 'status_paused', fallback: 'Paused', tone: 'amber', pulsing: false };
  if (f.answering) return { key: 'status_responding', fallback: 'Vrix responding...', tone: 'green', pulsing: true };
  if (f.listening) return { key: 'status_listening', fallback: 'Vrix listening...', tone: 'green', pulsing: true };
  return { key: 'status_ready', fallback: 'Ready', tone: 'muted', pulsing: false };
}

export const MODE_DESCRIPTIONS: Record<ListenMode, { key: string; fallback: string }> = {
  interview: { key: 'ready_mode_interview', fallback: "Vrix hears the interviewer (your computer's sound), not you, and answers their questions." },
  meeting: { key: 'ready_mode_meeting', fallback: 'Vrix hears the other people, not you, and steps in when something is asked of you.' },
  free: { key: 'ready_mode_free', fallback: 'Vrix hears your voice, through your microphone.' },
};

export const INTERVIEW_HINT = {
  key: 'interview_test_hint',
  fallback: 'To test Interview, play a question on your computer. Speaking into your microphone? Choose My voice. Vrix waits for a question or request before answering.',
};

export const HELP_TEXTS: Record<string, string> = {
  'diagnostics.audio_help': 'Check the audio source. Stop Listen, then use Test audio before restarting.',
  network_interrupted: 'Connection interrupted. Received content remains visible. When the network returns, restart Listen. Missed audio cannot be recovered.',
  'diagnostics.transcript_help': 'Transcription reported a failure. If it persists while someone is speaking, stop and restart Listen.',
  'diagnostics.answer_help': 'The answer reported a failure. Check the message in the answer area for next steps.',
};

export interface Line {
  key: string;
  fallback: string;
}

export interface WaitingLines {
  first: Line;
  issue: boolean;
  second: Line;
  hint: Line | null;
}

const help = (key: string): Line => ({ key, fallback: HELP_TEXTS[key] ?? '' });

export function waitingLines(d: ListenDiagnosticsState, f: SessionFlags, mode: ListenMode): WaitingLines {
  const issue = d.interrupted || d.audio === 'failed' || d.transcript === 'failed' || d.answer === 'failed' || d.answer === 'incomplete';
  let first: Line;
  if (issue) first = { key: 'diagnostics.issue', fallback: 'Check Listen' };
  else if (f.paused) first = { key: 'status_paused', fallback: 'Paused' };
  else if (f.answering) first = { key: 'status_responding', fallback: 'Vrix responding...' };
  else if (d.transcript === 'received') first = { key: 'speech_received', fallback: 'Speech received · waiting for a question' };
  else first = { key: 'waiting_question', fallback: 'Waiting for a question' };
  let second: Line;
  if (d.interrupted) second = help('network_interrupted');
  else if (d.audio === 'failed' || d.audio === 'no_data') second = help('diagnostics.audio_help');
  else if (d.transcript === 'failed') second = help('diagnostics.transcript_help');
  else if (d.answer === 'failed' || d.answer === 'incomplete') second = help('diagnostics.answer_help');
  else second = MODE_DESCRIPTIONS[mode];
  const hint = mode === 'interview' && !issue && !f.paused ? INTERVIEW_HINT : null;
  return { first, issue: issue || f.paused, second, hint };
}

// The control's dot and label: the diagnostics override the session status when something is wrong.
export function statusControl(d: ListenDiagnosticsState, f: SessionFlags): StatusLabel & { dot: 'red' | 'amber' | StatusTone } {
  const severity = diagnosticsSeverity(d);
  if (severity === 'error') return { key: 'diagnostics.issue', fallback: 'Check Listen', tone: 'amber', pulsing: false, dot: 'red' };
  if (severity === 'warning') return { key: 'diagnostics.issue', fallback: 'Check Listen', tone: 'amber', pulsing: false, dot: 'amber' };
  const label = statusLabel(f);
  return { ...label, dot: label.tone };
}

// Minutes are not wrapped at 60: 100 minutes and 5 seconds read "100:05".
export function formatElapsed(seconds: number): string {
  const s = Math.max(0, Math.floor(seconds));
  return `${String(Math.floor(s / 60)).padStart(2, '0')}:${String(s % 60).padStart(2, '0')}`;
}
