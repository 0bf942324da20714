// The history list's pure rules: which conversations a list shows, what a search finds, and the
// recency group of each.
import type { ChatConversation } from './conversationService';

export type ConversationGroup = 'today' | 'yesterday' | 'week' | 'older';
export const GROUP_ORDER: readonly ConversationGroup[] = ['today', 'yesterday', 'week', 'older'];
const DAY_MS = 86_400_000;

function localMidnight(now: number): number {
  const d = new Date(now);
  d.setHours(0, 0, 0, 0);
  return d.getTime();
}

export function conversationGroup(updatedAt: number, now: number = Date.now()): ConversationGroup {
  const today = localMidnight(now);
  if (updatedAt >= today) return 'today';
  if (updatedAt >= today - DAY_MS) return 'yesterday';
  if (updatedAt >= today - 6 * DAY_MS) return 'week';
  return 'older';
}

// The Ask list also holds the screen and context questions asked from it.
export function typeMatches(listType: string | undefined, type: string): boolean {
  if (!listType) return true;
  if (listType === 'ask') return type === 'ask' || type === 'vision' || type === 'context';
  return type === listType;
}

export function searchMatches(c: ChatConversation, search: string): boolean {
  const query = search.trim().toLowerCase();
  if (query === '') return true;
  return c.title.toLowerCase().includes(query) || c.messages.some((m) => m.content.toLowerCase().includes(query));
}

export interface HistorySections {
  pinned: ChatConversation[];
  groups: { group: ConversationGroup; conversations: ChatConversation[] }[];
}

// Pinned first, then the others by recency group, each in list order; empty groups left out.
export function historySections(list: readonly ChatConversation[], type: string | undefined, search: string, now: number = Date.now()): HistorySections {
  const matches = list.filter((c) => typeMatches(type, c.type) && searchMatches(c, search));
  const others = matches.filter((c) => !c.metadata.pinned);
  return {
    pinned: matches.filter((c) => c.metadata.pinned),
    groups: GROUP_ORDER.map((group) => ({ group, conversations: others.filter((c) => conversationGroup(c.updatedAt, now) === group) })).filter((g) => g.conversations.length > 0),
  };
}

// Today's conversations by their time, older ones by their day.
export function rowTime(updatedAt: number, now: number = Date.now()): string {
  const d = new Date(updatedAt);
  const sameDay = new Date(now).toDateString() === d.toDateString();
  return sameDay ? d.toLocaleTimeString(undefined, { hour: '2-digit', minute: '2-digit' }) : d.toLocaleDateString(undefined, { day: '2-digit', month: 'short' });
}
