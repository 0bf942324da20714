// The records that native commands and events carry. Their owners define them; the bridge passes
// them through as they arrive, neither checking nor reshaping them. Those a native record describes
// are generated into commands.ts from its field table and only named again here; the rest are
// written by hand below until their native side declares them too.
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

export interface Note {
  id: string;
  title: string;
  content: string;
  tags: string | null;
  noteType: 'manual' | 'automatic';
  status: 'ready' | 'generating' | 'error';
  transcript: string | null;
  duration: number | null;
  createdAt: number;
  updatedAt: number;
  favorite: boolean;
  archived: boolean;
  color: string | null;
  typeLabel: string | null;
  folderId: string | null;
  qa: string | null;
}

// The fields `update_note` may change; absent ones keep their stored value.
export interface NoteChanges {
  title?: string;
  content?: string;
  tags?: string | null;
  status?: Note['status'];
  transcript?: string | null;
  duration?: number | null;
  favorite?: boolean;
  archived?: boolean;
  color?: string | null;
  typeLabel?: string | null;
  createdAt?: number;
  folderId?: string | null;
}

export interface ChatMessage {
  role: string;
  content: string;
}

export interface ConversationMessage {
  id: string;
  conversationId: string;
  role: string;
  content: string;
  type: string;
  timestamp: number;
  tokensUsed: number;
  audioUrl: string | null;
  imageUrl: string | null;
  model: string | null;
}

export type NewConversationMessage = Omit<ConversationMessage, 'id' | 'conversationId'>;

export interface ConversationRecord {
  id: string;
  title: string;
  type: string;
  createdAt: number;
  updatedAt: number;
  totalTokens: number;
  noteIds: string | null;
  tags: string | null;
  pinned: boolean;
  messages: ConversationMessage[];
}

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

export interface Suggestion {
  label: string;
  instruction: string;
}

export interface ListenRequest {
  id: string;
  taskId: string;
  taskRevision: number;
  question: string;
  answer: string;
  cues: string[];
  suggestions: Suggestion[];
  status: 'available' | 'queued' | 'generating' | 'answered' | 'incomplete';
  generationId: string | null;
  generationOrder: number;
  translationLanguage: string | null;
  version: number;
  priority: number;
  parentId?: string;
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

export interface CapturedFrame {
  id: string;
  capturedAt: number;
}

export interface ScreenWatchStatus {
  active: boolean;
  frames: CapturedFrame[];
  manualFrame: CapturedFrame | null;
  error: string | null;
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

export interface PrepSheet {
  overview: string;
  likelyQuestions: string[];
  questionsToAsk: string[];
  stories: { title: string; pitch: string }[];
  watchOuts: string[];
}

export interface PracticeReviewRequest extends PrepSheetRequest {
  turns: { role: 'user' | 'assistant'; text: string }[];
  previousPriorities?: string[];
}

export interface PracticeReview {
  summary: string;
  strengths: string[];
  gaps: string[];
  priorities: string[];
  questions: { question: string; note: string; retry: boolean }[];
  followUp: string;
}

// At least a company or a link; absent and null members are not given.
export interface CompanyResearchRequest {
  company?: string | null;
  role?: string | null;
  url?: string | null;
}

export interface CompanyResearchResult {
  contextText: string;
  sources: { title: string; url: string }[];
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
