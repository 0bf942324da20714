// What the Practice window works with: the brief a spoken session starts from, the inputs of a
// preparation sheet, the meeting situations and the transcript a session leaves behind.
export type PracticeKind = 'interview' | 'meeting';
export type MeetingSituation = 'tech' | 'priorities' | 'demo' | 'delicate' | 'other';

export const MEETING_SITUATIONS: readonly MeetingSituation[] = ['tech', 'priorities', 'demo', 'delicate', 'other'];

// The scene and the counterpart of each situation, as the prompts and the preparation context say them.
export const SITUATION_TEXT: Record<MeetingSituation, { scene: string; counterpart: string }> = {
  tech: { scene: 'the user defends a technical choice', counterpart: 'a demanding tech lead or software architect' },
  priorities: {
    scene: 'the user argues for what the team should work on first',
    counterpart: 'a product manager or director under delivery pressure',
  },
  demo: { scene: 'the user presents their product to a potential client', counterpart: 'a busy, curious but cautious prospective client' },
  delicate: {
    scene: 'the user handles a delicate conversation, such as a delay, a disagreement or a request',
    counterpart: 'their manager or a colleague, with their own concerns',
  },
  other: { scene: 'the user prepares a work meeting described by their objective', counterpart: 'the other participant in that meeting' },
};

// The twelve practice languages (the interface languages).
export const PRACTICE_LANGUAGES = ['fr', 'en', 'es', 'de', 'it', 'pt', 'ja', 'zh', 'hi', 'fa', 'ar', 'is'] as const;

export interface TranscriptEntry {
  role: 'user' | 'assistant';
  text: string;
  // Speech length of a user answer, when it was measured.
  ms?: number;
  // A question the interviewer asked again.
  repeat?: boolean;
}

export interface PracticeBrief {
  kind: PracticeKind;
  target: string;
  meeting?: { situation: MeetingSituation; counterpart: string };
  depth: 1 | 2 | 3;
  durationMinutes: number;
  context: string;
  documents: string | null;
  companyBrief: string | null;
  language: string;
  ownQuestions: string[];
  focusQuestion?: string;
  resume?: TranscriptEntry[];
}

export interface PrepInputs {
  kind: PracticeKind;
  language: string;
  target: string;
  company: string;
  jobLink: string;
  context: string | null;
  documents: string | null;
}

export interface SessionOptions {
  headphones: boolean;
  micDeviceId: string | null;
}
