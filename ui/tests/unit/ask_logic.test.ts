// The Ask window's pure rules: the system message within its budget, the command and model each
// stored choice goes to, the selector's reading of old choices, and the vision request's trimming.
import { describe, expect, it } from 'vitest';
import { BUDGET, DOCUMENT_HEADER, systemContent } from '../../src/components/features/chat/askContext';
import { CLAUDE_ADVANCED_MODEL, CLAUDE_FAST_MODEL, effectiveChoice, routeFor } from '../../src/components/features/chat/askModel';
import { trimVisionMessages, VISION_TOO_LONG } from '../../src/components/features/chat/trimVisionMessages';

describe('system message', () => {
  const listen = { description: 'Backend interview', mode: 'interview', screenContext: 'A Python exercise' };

  it('lists what is present in order, the screen analysis only for text questions', () => {
    expect(systemContent({ listen, transcript: ['Q: hello', 'A: hi'], documents: null }, false)).toBe(
      'Meeting/context description: Backend interview\nListen mode: interview\nLast screen analysis (may no longer reflect the current screen): A Python exercise\nRecent live transcript:\nQ: hello\nA: hi',
    );
    expect(systemContent({ listen, transcript: [], documents: '  ' }, true)).toBe('Meeting/context description: Backend interview\nListen mode: interview');
    expect(systemContent({ listen: null, transcript: [], documents: null }, false)).toBe('');
    expect(systemContent({ listen: null, transcript: [], documents: ' CV text ' }, false)).toBe(`${DOCUMENT_HEADER}\nCV text`);
  });

  it.each([
    // kind, context length, document text length, expected context part, expected document part
    ['text', 40_000, 30_000, 32_000 - 24_000 - 2, 24_000],
    ['text', 40_000, 1_000, 32_000 - 1_000 - 2, 1_000],
    ['screen', 40_000, 30_000, 12_000 - 9_000 - 2, 9_000],
    ['text', 40_000, 0, 32_000, 0],
    ['screen', 100, 50_000, 100, 9_000],
  ] as const)('%s question: context %i and documents %i → %i + %i characters', (kind, contextLength, docLength, c, d) => {
    const description = 'd'.repeat(Math.max(0, contextLength - 'Meeting/context description: '.length));
    const body = docLength > 0 ? 'x'.repeat(docLength - DOCUMENT_HEADER.length - 1) : '';
    const out = systemContent({ listen: { description }, transcript: [], documents: body || null }, kind === 'screen');
    const [context, docs] = d > 0 ? [out.slice(0, c), out.slice(c + 1)] : [out, ''];
    expect(context.length).toBe(c);
    expect(docs.length).toBe(d);
    expect(out.length).toBeLessThanOrEqual(BUDGET[kind]);
    if (d > 0) expect(docs.startsWith(DOCUMENT_HEADER)).toBe(true);
  });
});

describe('model routing', () => {
  it.each([
    ['gpt', 'gpt-4o-mini', 'stream_chat', 'openai', 'gpt-4o-mini'],
    ['gpt', undefined, 'stream_chat', 'openai', undefined],
    ['claude-fast', 'gpt-4o-mini', 'stream_claude_chat', 'anthropic', CLAUDE_FAST_MODEL],
    ['claude-advanced', 'gpt-4o-mini', 'stream_claude_chat', 'anthropic', CLAUDE_ADVANCED_MODEL],
    ['something-else', 'gpt-4o-mini', 'stream_chat', 'openai', 'gpt-4o-mini'],
    [undefined, 'm', 'stream_chat', 'openai', 'm'],
  ] as const)('%s with text model %s → %s (%s, %s)', (choice, model, command, provider, sent) => {
    expect(routeFor(choice, model)).toEqual({ command, provider, model: sent });
  });

  it.each([
    ['gpt', 'gpt'],
    ['claude-fast', 'gpt'],
    ['claude-advanced', 'claude-advanced'],
    ['gpt-4', 'gpt'],
    [null, 'gpt'],
  ] as const)('a stored %s is shown as %s', (stored, shown) => {
    expect(effectiveChoice(stored)).toBe(shown);
  });
});

describe('trimVisionMessages', () => {
  const m = (role: string, n: number, c = 'a') => ({ role, content: c.repeat(n) });
  const total = (list: { content: string }[]) => list.reduce((s, x) => s + x.content.length, 0);

  it.each([
    ['no message', []],
    ['a last message from the assistant', [m('user', 5), m('assistant', 5)]],
    ['a question over 20,000 characters', [m('user', 20_001)]],
  ])('refuses %s', (_name, list) => {
    expect(() => trimVisionMessages(list)).toThrow(VISION_TOO_LONG);
  });

  it('keeps the question, the system message cut first, and the latest history within 16,000 characters', () => {
    const list = [m('system', 30_000, 's'), m('user', 6_000, 'o'), m('assistant', 6_000, 'p'), m('user', 0), m('assistant', 6_000, 'q'), m('user', 2_000, 'z')];
    const out = trimVisionMessages(list);
    // S = min(30,000, 20,000 − 2,000) = 18,000; O = min(16,000, 2,000) = 2,000: no history fits.
    expect(out.map((x) => [x.role, x.content.length])).toEqual([
      ['system', 18_000],
      ['user', 2_000],
    ]);
    const small = trimVisionMessages([m('system', 1_000, 's'), m('user', 6_000, 'o'), m('assistant', 6_000, 'p'), m('user', 0), m('assistant', 6_000, 'q'), m('user', 2_000, 'z')]);
    // O = min(16,000, 19,000) = 16,000: 2,000 + 6,000 + 6,000 fit, the next 6,000 does not; the blank one is skipped.
    expect(small.map((x) => x.content[0] ?? '')).toEqual(['s', 'p', 'q', 'z']);
    expect(total(small)).toBeLessThanOrEqual(20_000);
  });

  it('keeps at most 40 messages', () => {
    const list = Array.from({ length: 60 }, (_, i) => m(i % 2 ? 'assistant' : 'user', 10));
    list.push(m('user', 10));
    const out = trimVisionMessages([m('system', 10), ...list]);
    expect(out).toHaveLength(40);
    expect(out[0]!.role).toBe('system');
  });
});
