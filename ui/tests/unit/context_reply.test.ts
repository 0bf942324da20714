// The guided context chat's protocol: reading a reply leniently, and the prompt with its cut of the
// attached documents.
import { describe, expect, it } from 'vitest';
import { buildContextSetupPrompt, parseContextReply, streamedReplyText } from '../../src/components/listen/contextReply';

describe('parseContextReply', () => {
  it.each([
    ['clean JSON', '{"message":"Which role?","status":"needs_input","choices":["Designer","Engineer"]}', { message: 'Which role?', status: 'needs_input', choices: ['Designer', 'Engineer'] }],
    ['fenced JSON, ready with its context', '```json\n{"message":"Ready to use.","status":"ready","choices":[],"context":"Interview at Acme"}\n```', { message: 'Ready to use.', status: 'ready', choices: [], context: 'Interview at Acme' }],
    ['fenced in capitals without a language', '```\n{"message":"M"}\n```', { message: 'M', status: 'needs_input', choices: [] }],
    ['trailing prose around the object', 'Sure! {"message":"Which company?","status":"needs_input"} Hope this helps.', { message: 'Which company?', status: 'needs_input', choices: [] }],
    ['escaped underscores', '{"message":"ok","status":"needs\\_input"}', { message: 'ok', status: 'needs_input', choices: [] }],
    ['non-text choices dropped, an unknown status needs input', '{"message":"m","status":"done","choices":["a",2,null,"b"],"context":5}', { message: 'm', status: 'needs_input', choices: ['a', 'b'] }],
    ['plain text', 'Tell me about the role.', { message: 'Tell me about the role.', status: 'needs_input', choices: [] }],
    ['broken JSON', '{"message": "unfinished', null],
    ['JSON without a text message', '{"status":"ready","context":"C"}', null],
    ['a JSON list', '["a"]', null],
    ['empty', '   ', null],
  ])('%s', (_name, text, reply) => {
    expect(parseContextReply(text)).toEqual(reply);
  });

  it('strict reading gives nothing for plain text', () => {
    expect(parseContextReply('Tell me more.', false)).toBeNull();
  });

  it('a JSON-looking stream shows only its message, nothing while it is unreadable, the raw text once done', () => {
    expect(streamedReplyText('Plain words so far', true)).toBe('Plain words so far');
    expect(streamedReplyText('  {"message":"Hi', true)).toBe('');
    expect(streamedReplyText('```json\n{"message":"Hi","status":"needs_input"}', true)).toBe('Hi');
    expect(streamedReplyText('```json\n{"message":"Hi","status":"needs_input"}\n```', true)).toBe('Hi');
    expect(streamedReplyText('{"message":"Hi', false)).toBe('{"message":"Hi');
  });
});

describe('buildContextSetupPrompt', () => {
  it('joins the instructions and the mode, and adds the documents cut to 8,000 characters', () => {
    const material = `  ${'é'.repeat(7_999)}XYZ  `;
    const prompt = buildContextSetupPrompt('interview', material);
    const [head, documents] = prompt.split('ATTACHED DOCUMENT CONTENT:\n');
    expect(documents).toBe(`${'é'.repeat(7_999)}X`);
    expect(head).toMatchSnapshot();
  });

  it.each(['meeting', 'free'] as const)('the %s paragraph, without documents when they are blank', (mode) => {
    const prompt = buildContextSetupPrompt(mode, '   ');
    expect(prompt).not.toContain('ATTACHED DOCUMENT CONTENT');
    expect(prompt.split('\n').at(-1)).toMatchSnapshot();
  });
});
