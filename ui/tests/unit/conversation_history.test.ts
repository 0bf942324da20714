// The history list's rules: recency groups around local midnight, the type filter, search in titles
// and messages, pinned first.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { ChatConversation } from '../../src/components/features/chat/conversationService';
import { conversationGroup, historySections, typeMatches } from '../../src/components/features/chat/history';

// Paris: midnight there is not midnight in UTC, so a group computed in UTC would be off by an hour.
const zone = process.env.TZ;
beforeAll(() => {
  process.env.TZ = 'Europe/Paris';
});
afterAll(() => {
  process.env.TZ = zone;
});

const at = (iso: string) => new Date(iso).getTime();
const conv = (id: string, updatedAt: number, extra: Partial<ChatConversation> = {}): ChatConversation => ({
  id,
  title: `Title ${id}`,
  type: 'listen',
  createdAt: 0,
  updatedAt,
  messages: [],
  metadata: { totalTokens: 0, pinned: false },
  ...extra,
});

describe('conversationGroup', () => {
  // Wednesday 2026-01-07, 10:00 in Paris; local midnight is 2026-01-06T23:00Z.
  const now = at('2026-01-07T09:00:00Z');
  it.each([
    ['at local midnight', '2026-01-06T23:00:00Z', 'today'],
    ['a minute before local midnight', '2026-01-06T22:59:00Z', 'yesterday'],
    ['half past midnight in Paris, still the evening before in UTC', '2026-01-06T23:30:00Z', 'today'],
    ['six days before midnight', '2025-12-31T23:00:00Z', 'week'],
    ['a minute earlier', '2025-12-31T22:59:00Z', 'older'],
  ])('%s', (_name, iso, group) => {
    expect(conversationGroup(at(iso), now)).toBe(group);
  });
});

describe('historySections', () => {
  const now = at('2026-01-07T09:00:00Z');
  const list = [
    conv('a', at('2026-01-07T08:00:00Z'), { title: 'Standup', messages: [{ id: 'm', role: 'user', content: 'Budget for Q3?', timestamp: 0, type: 'audio' }] }),
    conv('b', at('2026-01-06T12:00:00Z'), { metadata: { totalTokens: 0, pinned: true } }),
    conv('c', at('2025-11-01T12:00:00Z')),
    conv('d', at('2026-01-07T07:00:00Z'), { type: 'vision' }),
  ];

  it('pinned first, then the groups in order, empty ones left out', () => {
    const s = historySections(list, 'listen', '', now);
    expect(s.pinned.map((c) => c.id)).toEqual(['b']);
    expect(s.groups.map((g) => [g.group, g.conversations.map((c) => c.id)])).toEqual([
      ['today', ['a']],
      ['older', ['c']],
    ]);
  });

  it('a search finds words inside messages, in any case', () => {
    const s = historySections(list, undefined, '  budget ', now);
    expect([...s.pinned, ...s.groups.flatMap((g) => g.conversations)].map((c) => c.id)).toEqual(['a']);
  });

  it.each([
    ['ask', ['ask', 'vision', 'context'], ['listen']],
    ['listen', ['listen'], ['ask', 'vision']],
    [undefined, ['ask', 'listen', 'vision'], []],
  ])('the %s list', (type, shown, hidden) => {
    for (const t of shown) expect(typeMatches(type, t)).toBe(true);
    for (const t of hidden) expect(typeMatches(type, t)).toBe(false);
  });
});
