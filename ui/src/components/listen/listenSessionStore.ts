// The state of one Listen window's session: whether it listens, the clock, the live question and
// answer, the transcript kept for the end-of-session note, the panel shown and the translation
// choice. Session events reach it through useListenSessionEvents; the window selects slices of it.
// Each mounted window has a store of its own, so a window opened again starts from nothing.
import { createStore, type StoreApi } from 'zustand/vanilla';
import type { QuestionTimeline, TranscriptItem } from '../../bridge/commands';
import type { AnswerView } from './ListenAnswer';
import type { SidePanel } from './ListenSidebar';
import { readCallMode } from './modes';
import { PANEL_START_PERCENT } from './sizing';
import { mergeTimeline } from './timeline';
import { mergeTranscriptItem, type TranscriptEntry, type TranscriptSource } from './transcript';

// A session's start and length; the length is counted when listening ends.
export interface SessionSpan {
  startedAt: number | null;
  elapsed: number;
}

export interface Translation {
  enabled: boolean;
  language: string | null;
}

export interface ListenSessionFields {
  listening: boolean;
  paused: boolean;
  answering: boolean;
  interrupted: boolean;
  startedAt: number | null;
  elapsed: number;
  liveQuestion: string;
  liveAnswer: string;
  panel: SidePanel;
  // The panel shown before the context editor opened, shown again when it closes.
  beforeContext: SidePanel;
  timeline: QuestionTimeline[];
  manuallyResized: boolean;
  panelPercent: number;
  translation: Translation;
  answerView: AnswerView;
  promoteFailed: boolean;
  callMode: 'interview' | 'meeting';
  // The stored settings have been read once: the mode and the corrections wait for them.
  settingsReady: boolean;
  // Not shown: what the end of the session needs.
  transcript: TranscriptEntry[];
  noteTaken: boolean;
  conversationId: string | null;
  // The session that just ended, as it was when listening ended (before the clock reset).
  lastEnded: SessionSpan;
}

export interface ListenSessionActions {
  setListening(on: boolean, now?: number): void;
  tick(now?: number): void;
  connected(now?: number): void;
  disconnected(now?: number): void;
  transportInterrupted(): void;
  questionPromoted(question: string): void;
  transcriptItem(item: TranscriptItem, source: TranscriptSource): void;
  answerStarted(question: string): void;
  answerChunk(accumulated: string): void;
  answerEnded(question: string, answer: string | null): void;
  answerFailed(text: string): void;
  answerInterrupted(): void;
  timelineRow(row: QuestionTimeline): void;
  selectPanel(next: SidePanel): void;
  showPanel(next: SidePanel): void;
  closeContext(): void;
  // The translation picker's choice; a language shows its panel, none hides it.
  chooseTranslation(language: string | null): void;
  setPaused(paused: boolean): void;
  setCallMode(mode: 'interview' | 'meeting'): void;
  setSettingsReady(): void;
  setAnswerView(view: AnswerView): void;
  setPromoteFailed(failed: boolean): void;
  setPanelPercent(percent: number): void;
  markManuallyResized(): void;
  // The span of the session that ended, once: a later disconnect without a session in between
  // reports no duration of its own.
  takeLastEnded(): SessionSpan;
  // True the first time after a connect: only one note is made per session.
  claimNote(): boolean;
  setConversationId(id: string): void;
}

export type ListenSessionState = ListenSessionFields & ListenSessionActions;
export type ListenSessionStore = StoreApi<ListenSessionState>;

const NO_SPAN: SessionSpan = { startedAt: null, elapsed: 0 };

export function initialListenSession(): ListenSessionFields {
  return {
    listening: false,
    paused: false,
    answering: false,
    interrupted: false,
    startedAt: null,
    elapsed: 0,
    liveQuestion: '',
    liveAnswer: '',
    panel: 'requests',
    beforeContext: 'requests',
    timeline: [],
    manuallyResized: false,
    panelPercent: PANEL_START_PERCENT,
    translation: { enabled: false, language: null },
    answerView: 'full',
    promoteFailed: false,
    callMode: readCallMode(),
    settingsReady: false,
    transcript: [],
    noteTaken: false,
    conversationId: null,
    lastEnded: NO_SPAN,
  };
}

const seconds = (now: number, since: number) => Math.floor((now - since) / 1000);

export function createListenSessionStore(): ListenSessionStore {
  return createStore<ListenSessionState>()((set, get) => ({
    ...initialListenSession(),

    setListening: (on, now = Date.now()) => {
      const { listening: was, startedAt } = get();
      if (on && !was) set({ listening: true, startedAt: now, elapsed: 0, panel: 'requests' });
      else if (!on && was)
        set({
          listening: false,
          lastEnded: { startedAt, elapsed: startedAt === null ? 0 : seconds(now, startedAt) },
          startedAt: null,
          elapsed: 0,
        });
    },

    tick: (now = Date.now()) => {
      const { listening, startedAt } = get();
      if (listening && startedAt !== null) set({ elapsed: seconds(now, startedAt) });
    },

    connected: (now) => {
      get().setListening(true, now);
      set({ interrupted: false, transcript: [], noteTaken: false, liveQuestion: '', liveAnswer: '', conversationId: null, timeline: [] });
    },

    disconnected: (now) => {
      get().setListening(false, now);
      set({ answering: false, paused: false });
    },

    transportInterrupted: () => set({ interrupted: true }),

    questionPromoted: (question) => set({ liveQuestion: question, liveAnswer: '' }),

    transcriptItem: (item, source) => set({ transcript: mergeTranscriptItem(get().transcript, item, source) }),

    answerStarted: (question) => set({ liveQuestion: question, liveAnswer: '', answering: true }),

    answerChunk: (accumulated) => set({ liveAnswer: accumulated }),

    answerEnded: (question, answer) => set(answer === null ? { liveQuestion: question, answering: false } : { liveQuestion: question, liveAnswer: answer, answering: false }),

    answerFailed: (text) => set({ liveAnswer: text, answering: false }),

    answerInterrupted: () => set({ answering: false }),

    timelineRow: (row) => set({ timeline: mergeTimeline(get().timeline, row) }),

    selectPanel: (next) => {
      const current = get().panel;
      set(next === 'context' && current !== 'context' ? { panel: next, beforeContext: current } : { panel: next });
    },

    showPanel: (next) => set({ panel: next }),

    closeContext: () => {
      const { panel, beforeContext } = get();
      if (panel === 'context') set({ panel: beforeContext });
    },

    chooseTranslation: (language) => {
      if (language !== null) set({ translation: { enabled: true, language }, panel: 'translate' });
      else set({ translation: { enabled: false, language: null }, panel: get().panel === 'translate' ? null : get().panel });
    },

    setPaused: (paused) => set({ paused }),
    setCallMode: (callMode) => set({ callMode }),
    setSettingsReady: () => set({ settingsReady: true }),
    setAnswerView: (answerView) => set({ answerView }),
    setPromoteFailed: (promoteFailed) => set({ promoteFailed }),
    setPanelPercent: (panelPercent) => set({ panelPercent }),
    markManuallyResized: () => set({ manuallyResized: true }),

    takeLastEnded: () => {
      const ended = get().lastEnded;
      set({ lastEnded: NO_SPAN });
      return ended;
    },

    claimNote: () => {
      if (get().noteTaken) return false;
      set({ noteTaken: true });
      return true;
    },

    setConversationId: (conversationId) => set({ conversationId }),
  }));
}
