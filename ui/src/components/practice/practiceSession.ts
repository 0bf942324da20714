// What the window reads of a spoken session and how it drives it.
import type { PracticeBrief, SessionOptions, TranscriptEntry } from './practiceTypes';

export type ConnectionState = 'idle' | 'connecting' | 'live' | 'reconnecting' | 'ended' | 'error';

export interface PracticeSession {
  state: ConnectionState;
  failure: string | null;
  transcript: TranscriptEntry[];
  startedAt: number | null;
  questionNumber: number;
  paused: boolean;
  start(brief: PracticeBrief, options: SessionOptions): void;
  reset(): void;
  togglePause(): void;
}
