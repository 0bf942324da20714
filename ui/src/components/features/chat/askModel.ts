// The Ask model choice: the stored value read back, the mode a selector shows, and the command and
// model a text question goes to.
import type { ModelChoice } from '../../../stores/settings';

export const ASK_MODEL_EVENT = 'vrix:ask-model-changed';
export const DEFAULT_TEXT_MODEL = 'gpt-4o-mini';
export const CLAUDE_FAST_MODEL = 'claude-haiku-4-5-20251001';
export const CLAUDE_ADVANCED_MODEL = 'claude-sonnet-5';

const CHOICES: readonly ModelChoice[] = ['gpt', 'claude-fast', 'claude-advanced'];

export const isModelChoice = (value: unknown): value is ModelChoice => typeof value === 'string' && (CHOICES as readonly string[]).includes(value);

// What a stored value means; anything unknown is the everyday model.
export const storedChoice = (value: unknown): ModelChoice => (isModelChoice(value) ? value : 'gpt');

// The selector offers two modes: the retired fast second-provider choice becomes the everyday one.
export const effectiveChoice = (value: unknown): ModelChoice => {
  const c = storedChoice(value);
  return c === 'claude-fast' ? 'gpt' : c;
};

export type Provider = 'openai' | 'anthropic';
export const providerOf = (choice: ModelChoice): Provider => (choice === 'gpt' ? 'openai' : 'anthropic');

export interface Route {
  provider: Provider;
  command: 'stream_chat' | 'stream_claude_chat';
  // The model sent: the selected text model for the everyday choice (none lets the service pick).
  model: string | undefined;
}

export function routeFor(choice: unknown, textModel: string | undefined): Route {
  const c = storedChoice(choice);
  if (c === 'claude-fast') return { provider: 'anthropic', command: 'stream_claude_chat', model: CLAUDE_FAST_MODEL };
  if (c === 'claude-advanced') return { provider: 'anthropic', command: 'stream_claude_chat', model: CLAUDE_ADVANCED_MODEL };
  return { provider: 'openai', command: 'stream_chat', model: textModel || undefined };
}

// The page-global record of the selected model per context, shared with the settings store.
export function selectedModels(): Record<string, string> {
  const w = window as unknown as { __vrixSelectedModels?: Record<string, string> };
  w.__vrixSelectedModels ??= {};
  return w.__vrixSelectedModels;
}
