// The messages of a screen question, cut to what the vision command accepts: at most 40 messages and
// 20,000 characters, the question last and whole, the system message first and cut, and as many of
// the latest earlier messages as fit.
import type { ChatMessage } from '../../../bridge/types';

export const VISION_TOTAL_LIMIT = 20_000;
export const VISION_HISTORY_LIMIT = 16_000;
export const VISION_MESSAGE_LIMIT = 40;
export const VISION_TOO_LONG = 'Vision request is too long or has no user message';

const length = (text: string) => Array.from(text).length;
const take = (text: string, n: number) => Array.from(text).slice(0, n).join('');

export function trimVisionMessages(messages: readonly ChatMessage[]): ChatMessage[] {
  const last = messages[messages.length - 1];
  if (!last || last.role !== 'user' || length(last.content) > VISION_TOTAL_LIMIT) throw new Error(VISION_TOO_LONG);
  const lastLength = length(last.content);
  const system = messages.find((m) => m.role === 'system');
  const s = system ? Math.min(length(system.content), VISION_TOTAL_LIMIT - lastLength) : 0;
  const budget = Math.min(VISION_HISTORY_LIMIT, VISION_TOTAL_LIMIT - s);
  const kept: ChatMessage[] = [last];
  let total = lastLength;
  for (let i = messages.length - 2; i >= 0 && kept.length < VISION_MESSAGE_LIMIT - 1; i -= 1) {
    const m = messages[i]!;
    if (m.role === 'system' || m.content.trim() === '') continue;
    const n = length(m.content);
    if (total + n > budget) break;
    kept.unshift(m);
    total += n;
  }
  if (s > 0 && system) kept.unshift({ role: 'system', content: take(system.content, s) });
  return kept;
}
