// The records that native commands and events carry. Their owners define them; the bridge passes
// them through as they arrive, neither checking nor reshaping them. Those a native record describes
// are generated into commands.ts from its field table and only named again here; the rest, and the
// page-side forms built from the generated ones, are written by hand below until their native side
// declares them too.
import type { CommandArgs, ConversationMessage } from './commands';

export type {
  AnswerChunk,
  AnswerEnd,
  AnswerStart,
  Attachment,
  CursorPrivateStatus,
  DebugMetrics,
  Deleted,
  DockPreferences,
  DockZoneChange,
  Folder,
  MonitorInfo,
  NotchMessage,
  QuestionPromoted,
  QuestionTimeline,
  ResumeStatus,
  TranscriptItem,
  WindowVisibility,
} from './commands';

// The fields `update_note` may change; absent ones keep their stored value.
export type NoteChanges = Omit<CommandArgs['update_note'], 'id'>;

export interface ChatMessage {
  role: string;
  content: string;
}

// What a page asks to store: the stored message without what storing gives it.
export type NewConversationMessage = Omit<ConversationMessage, 'id' | 'conversationId'>;

export interface ListenContext {
  description?: string;
  language?: string;
  spokenLanguages?: string[];
  mode?: 'interview' | 'meeting' | 'general' | string;
  keywords?: string[] | null;
  responseStyle?: 'auto' | 'natural' | 'structured' | string;
  vocabularyLevel?: 'simple' | 'intermediate' | 'advanced' | string;
  responseLength?: 'short' | 'balanced' | 'long' | string;
  screenContext?: string;
}

export interface ContextSources {
  isActive: boolean;
  context: ListenContext | null;
  documents: string | null;
}

export interface AudioCheckStatus {
  active: boolean;
  received: boolean;
  detected: boolean;
  level: number;
  failed: boolean;
}

export interface Shortcuts {
  listen: string;
  answer: string;
  panel: string;
  notes: string;
  context: string;
  hide: string;
  opacity: string;
  opacityUp: string;
  opacityDown: string;
  cursorPrivate: string;
}

export interface AppSettings {
  audioSource: string;
  qualityMode: string;
  alwaysOnTop: boolean;
  autoDeleteDays: number;
  enableNotifications: boolean;
  hasSeenTutorial: boolean;
  shortcuts: Shortcuts;
}

export type ShortcutType =
  | 'listen'
  | 'answer'
  | 'panel'
  | 'notes'
  | 'context'
  | 'hide'
  | 'opacity'
  | 'opacity_up'
  | 'opacity_down'
  | 'cursor_private';

export interface AuthState {
  isAuthenticated: boolean;
  token: string | null;
}

export type DockWindow = 'listen' | 'input';

export interface PermissionsStatus {
  screen: 'granted' | 'not-determined';
  accessibility: 'granted' | 'not-determined';
  platform: string;
}

export interface TutorialStatus {
  required: boolean;
  firstRun: boolean;
}

export interface UpdateInfo {
  available: boolean;
  version: string;
  body: string | null;
}

export interface TextChatEnd {
  success: boolean;
  usage: { total_tokens?: number; input_tokens?: number; output_tokens?: number } | null;
  model: string;
  finishReason?: string;
  provider?: string;
}

export interface ReadingFollowUpdate {
  followId: string;
  kind: 'ready' | 'progress' | 'error' | 'stopped';
  index: number | null;
  visited: number[];
}

export interface PrepSheetRequest {
  kind: 'interview' | 'meeting';
  language: string;
  target: string;
  context?: string;
  documents?: string;
  companyBrief?: string;
}

export interface PracticeReviewRequest extends PrepSheetRequest {
  turns: { role: 'user' | 'assistant'; text: string }[];
  previousPriorities?: string[];
}

// At least a company or a link; absent and null members are not given.
export interface CompanyResearchRequest {
  company?: string | null;
  role?: string | null;
  url?: string | null;
}

export interface PracticeVoiceSession {
  clientSecret: string;
  // null when the service gave no usage reservation: then there is nothing to report.
  reservationId: string | null;
  model: string;
}

export type MicrophoneFailureReason = 'permission-denied' | 'device-not-found' | 'device-unavailable' | 'unknown';

export interface MicrophoneRequestResult {
  granted: boolean;
  reason?: MicrophoneFailureReason;
  error?: string;
}

// What the microphone probe can conclude; `getMicrophoneStatus` adds the native answers
// ("restricted", "not-determined").
export type MicrophoneProbeResult = 'granted' | 'denied' | 'device-not-found' | 'device-unavailable' | 'unknown';
export type MicrophoneStatus = MicrophoneProbeResult | 'restricted' | 'not-determined';
