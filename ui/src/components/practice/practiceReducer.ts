// The live session's state, driven by the realtime service's events and the page's own.
import type { TranscriptEntry } from './practiceTypes';

export type VoicePhase = 'connecting' | 'thinking' | 'speaking' | 'listening';

export interface LiveEntry extends TranscriptEntry {
  of?: string;
}

export interface PracticeVoiceState {
  phase: VoicePhase;
  subtitle: string;
  userText: string;
  userLive: boolean;
  userSince: number | null;
  userSpeechMs: number | null;
  transcript: LiveEntry[];
  totalTokens: number;
  reaskOf: string | null;
  assistantOpen: boolean;
  responseDone: boolean;
}

export const initialVoiceState: PracticeVoiceState = {
  phase: 'connecting',
  subtitle: '',
  userText: '',
  userLive: false,
  userSince: null,
  userSpeechMs: null,
  transcript: [],
  totalTokens: 0,
  reaskOf: null,
  assistantOpen: false,
  responseDone: true,
};

export type VoiceEvent = { type: string; [member: string]: unknown };

// The counterpart saying the tool's name aloud: "end_interview", "functions.end_interview()."…
const END_MENTION = /\s*(?:functions?\.)?end_interview(?:\s*\(\s*\))?\.?/gi;

export function stripEndMention(text: string): string {
  return text.replace(END_MENTION, '');
}

export function mentionsEnd(text: string): boolean {
  return /end_interview/i.test(text);
}

const str = (v: unknown) => (typeof v === 'string' ? v : '');
const AUDIO_DELTA = new Set(['response.output_audio.delta', 'response.audio.delta']);
const TRANSCRIPT_DELTA = new Set(['response.output_audio_transcript.delta', 'response.audio_transcript.delta']);
const TRANSCRIPT_DONE = new Set(['response.output_audio_transcript.done', 'response.audio_transcript.done']);

export function responseTokens(event: VoiceEvent): number {
  const usage = (event.response as { usage?: { total_tokens?: unknown } } | undefined)?.usage;
  const n = usage?.total_tokens;
  return typeof n === 'number' && Number.isFinite(n) && n > 0 ? n : 0;
}

export function practiceReducer(state: PracticeVoiceState, event: VoiceEvent, at: number): PracticeVoiceState {
  const { type } = event;
  if (TRANSCRIPT_DELTA.has(type)) {
    return {
      ...state,
      phase: 'speaking',
      subtitle: stripEndMention((state.assistantOpen ? state.subtitle : '') + str(event.delta)),
      userText: state.assistantOpen ? state.userText : '',
      assistantOpen: true,
    };
  }
  if (TRANSCRIPT_DONE.has(type)) {
    const text = stripEndMention(str(event.transcript) || state.subtitle).trim();
    const next = { ...state, assistantOpen: false, reaskOf: null };
    if (!text) return next;
    const entry: LiveEntry = { role: 'assistant', text };
    if (state.reaskOf !== null) {
      entry.repeat = true;
      entry.of = state.reaskOf;
    }
    return { ...next, transcript: [...state.transcript, entry], subtitle: text };
  }
  if (AUDIO_DELTA.has(type)) return state.phase === 'speaking' ? state : { ...state, phase: 'speaking' };
  switch (type) {
    case 'response.created':
      return { ...state, responseDone: false, phase: state.phase === 'speaking' ? 'speaking' : 'thinking' };
    case 'response.done':
      return { ...state, responseDone: true, assistantOpen: false, totalTokens: state.totalTokens + responseTokens(event) };
    case 'input_audio_buffer.speech_started':
      return { ...state, phase: 'listening', userLive: true, userSince: at, userText: '', assistantOpen: false };
    case 'input_audio_buffer.speech_stopped':
      return { ...state, phase: 'thinking', userLive: false, userSpeechMs: state.userSince !== null ? at - state.userSince : null };
    case 'conversation.item.input_audio_transcription.delta':
      return { ...state, userText: state.userText + str(event.delta) };
    case 'conversation.item.input_audio_transcription.completed': {
      const text = str(event.transcript).trim();
      if (!text) return { ...state, userSpeechMs: null };
      const entry: LiveEntry = { role: 'user', text };
      if (state.userSpeechMs !== null) entry.ms = state.userSpeechMs;
      return { ...state, userText: text, transcript: [...state.transcript, entry], userSpeechMs: null };
    }
    case 'local.playback_drained':
      return state.responseDone && state.phase === 'speaking' ? { ...state, phase: 'listening' } : state;
    case 'local.reask':
      return { ...state, phase: 'thinking', userText: '', userLive: false, reaskOf: str(event.transcript), assistantOpen: false };
    case 'local.live':
      return { ...state, phase: 'thinking' };
    case 'local.reset':
      return initialVoiceState;
    default:
      return state;
  }
}

export interface QuestionPosition {
  number: number;
  previous: string | null;
}

export function questionPosition(state: Pick<PracticeVoiceState, 'transcript' | 'assistantOpen' | 'reaskOf'>): QuestionPosition {
  const questions = state.transcript.filter((e) => e.role === 'assistant' && !e.repeat).map((e) => e.text);
  let index = questions.length - 1;
  const lastAssistant = [...state.transcript].reverse().find((e) => e.role === 'assistant');
  if (state.assistantOpen && state.reaskOf === null) {
    index = questions.length;
  } else if (state.reaskOf !== null || lastAssistant?.repeat) {
    const asked = state.reaskOf ?? lastAssistant?.of ?? null;
    const at = asked !== null ? questions.lastIndexOf(asked) : -1;
    if (at >= 0) index = at;
  }
  return { number: Math.max(0, index) + 1, previous: index >= 1 ? questions[index - 1]! : null };
}
