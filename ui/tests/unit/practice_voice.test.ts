// The spoken session's pure parts: the counterpart's instructions, the state's reducer and question
// counter, the speech gate, the usage figures and the playback schedule.
import { describe, expect, it } from 'vitest';
import { createPcmPlayer } from '../../src/components/practice/pcmPlayer';
import { buildPracticeInstructions } from '../../src/components/practice/practiceInstructions';
import { initialVoiceState, practiceReducer, questionPosition, stripEndMention, type PracticeVoiceState, type VoiceEvent } from '../../src/components/practice/practiceReducer';
import type { PracticeBrief } from '../../src/components/practice/practiceTypes';
import { chunkDb, createSpeechGate } from '../../src/components/practice/speechGate';
import { addUsage, emptyUsage, usageReport } from '../../src/components/practice/usageMetrics';
import { timeChecks } from '../../src/components/practice/usePracticeVoice';

const BRIEF: PracticeBrief = {
  kind: 'interview',
  target: 'Data engineer at Acme',
  depth: 2,
  durationMinutes: 20,
  context: '',
  documents: null,
  companyBrief: null,
  language: 'fr',
  ownQuestions: [],
};

describe('buildPracticeInstructions', () => {
  it.each([
    ['an interview', BRIEF],
    ['a meeting with its counterpart', { ...BRIEF, kind: 'meeting', target: 'Approve the migration', meeting: { situation: 'tech', counterpart: 'Our CTO' }, language: 'xx', durationMinutes: 3, depth: 3 }],
    ['a meeting without a meeting part', { ...BRIEF, kind: 'meeting', ownQuestions: ['Why now?', 'What does it cost?'], depth: 1, durationMinutes: 1 }],
    ['a retry of one question', { ...BRIEF, focusQuestion: ' Why Acme? ', durationMinutes: 5 }],
    ['a resumed interview', { ...BRIEF, ownQuestions: ['Why us?'], resumeText: 'Vrix: Hello\nCandidate: Hi' }],
    ['a resumed retry', { ...BRIEF, focusQuestion: 'Why Acme?', resumeText: 'Vrix: Why Acme?' }],
  ] as [string, PracticeBrief & { resumeText?: string }][])('for %s', (_, brief) => {
    expect(buildPracticeInstructions(brief)).toMatchSnapshot();
  });

  it('cuts every piece of data to its cap and fences the research', () => {
    const text = buildPracticeInstructions({
      ...BRIEF,
      target: 't'.repeat(1500),
      companyBrief: ` ${'r'.repeat(8000)} `,
      context: 'c'.repeat(5000),
      documents: 'd'.repeat(13_000),
      meeting: undefined,
    });
    expect(text).toContain(`Role or objective: ${'t'.repeat(1000)}\n`);
    expect(text).toContain(`<company_research>\n${'r'.repeat(7000)}\n</company_research>`);
    expect(text).toContain(`Context:\n${'c'.repeat(4000)}\n`);
    expect(text).toContain(`User documents (CV and others):\n${'d'.repeat(12_000)}\n`);
    const resumed = buildPracticeInstructions({ ...BRIEF, resumeText: `${'a'.repeat(5000)}${'b'.repeat(12_000)}` });
    expect(resumed).toContain(`<conversation_so_far>\n${'b'.repeat(12_000)}\n</conversation_so_far>`);
    expect(buildPracticeInstructions({ ...BRIEF, focusQuestion: 'q'.repeat(700) })).toContain(`"${'q'.repeat(600)}"`);
  });
});

const run = (events: VoiceEvent[], from: PracticeVoiceState = initialVoiceState) =>
  events.reduce((s, e, i) => practiceReducer(s, e, 1000 * (i + 1)), from);

const assistant = (text: string): VoiceEvent[] => [
  { type: 'response.created' },
  { type: 'response.output_audio_transcript.delta', delta: text },
  { type: 'response.output_audio_transcript.done', transcript: text },
  { type: 'response.done', response: { usage: { total_tokens: 10 } } },
];

describe('practiceReducer', () => {
  it('keeps the counterpart free of the tool name and counts its tokens', () => {
    const s = run([
      { type: 'local.live' },
      { type: 'response.created' },
      { type: 'response.audio_transcript.delta', delta: 'Thank you, this is over. ' },
      { type: 'response.audio_transcript.delta', delta: 'functions.end_interview()' },
      { type: 'response.audio_transcript.done', transcript: 'Thank you, this is over. functions.end_interview().' },
      { type: 'response.done', response: { usage: { total_tokens: 42 } } },
      { type: 'response.done', response: { usage: { total_tokens: 'x' } } },
    ]);
    expect(s.transcript).toEqual([{ role: 'assistant', text: 'Thank you, this is over.' }]);
    expect(s.subtitle).toBe('Thank you, this is over.');
    expect(s.totalTokens).toBe(42);
    expect(s.responseDone).toBe(true);
  });

  it.each([
    ['end_interview', ''],
    ['Bye. END_INTERVIEW.', 'Bye.'],
    ['Bye function.end_interview ( )', 'Bye'],
  ])('strips %j to %j', (text, out) => expect(stripEndMention(text).trim()).toBe(out));

  it('measures an answer from speech start to stop and records it', () => {
    const s = run([
      ...assistant('Why Acme?'),
      { type: 'local.playback_drained' },
      { type: 'input_audio_buffer.speech_started' },
      { type: 'conversation.item.input_audio_transcription.delta', delta: 'Because ' },
      { type: 'input_audio_buffer.speech_stopped' },
      { type: 'conversation.item.input_audio_transcription.completed', transcript: ' Because of rockets. ' },
    ]);
    // speech_started at 6 s, stopped at 8 s.
    expect(s.transcript).toEqual([
      { role: 'assistant', text: 'Why Acme?' },
      { role: 'user', text: 'Because of rockets.', ms: 2000 },
    ]);
    expect(s.phase).toBe('thinking');
  });

  it('takes a re-ask as a repeat, so the question number stays', () => {
    const first = run([...assistant('Q1?'), ...assistant('Q2?'), ...assistant('Q3?')]);
    expect(questionPosition(first)).toEqual({ number: 3, previous: 'Q2?' });
    const reasking = run([{ type: 'local.reask', transcript: 'Q2?' }, { type: 'response.created' }, { type: 'response.output_audio_transcript.delta', delta: 'Back to' }], first);
    expect(questionPosition(reasking)).toEqual({ number: 2, previous: 'Q1?' });
    const reasked = run(assistant('Back to Q2?').slice(2), reasking);
    expect(reasked.transcript.at(-1)).toEqual({ role: 'assistant', text: 'Back to Q2?', repeat: true, of: 'Q2?' });
    expect(questionPosition(reasked)).toEqual({ number: 2, previous: 'Q1?' });
    // The next new question is number 4.
    const next = run([{ type: 'response.created' }, { type: 'response.output_audio_transcript.delta', delta: 'Q4' }], reasked);
    expect(questionPosition(next)).toEqual({ number: 4, previous: 'Q3?' });
  });

  it('ignores unknown events and resets', () => {
    const s = run(assistant('Q1?'));
    expect(run([{ type: 'session.created' }, { type: 'rate_limits.updated' }], s)).toBe(s);
    expect(run([{ type: 'local.reset' }], s)).toEqual(initialVoiceState);
    expect(questionPosition(initialVoiceState)).toEqual({ number: 1, previous: null });
  });
});

const tone = (amplitude: number, n = 4096) => Int16Array.from({ length: n }, (_, i) => Math.round(amplitude * Math.sin(i / 3)));

describe('createSpeechGate', () => {
  it.each([
    [[], -100],
    [[0, 0, 0], -100],
    [[32767, -32767], 20 * Math.log10(32767 / 32768)],
  ])('reads %j as %f dB', (samples, db) => expect(chunkDb(Int16Array.from(samples))).toBeCloseTo(db, 5));

  it('opens on speech well above the room, holds within 3 dB and closes below', () => {
    const gate = createSpeechGate();
    expect(gate(tone(30))).toBe(0); // the room sets the floor (about -61 dB)
    expect(gate(tone(30))).toBe(0);
    expect(gate(tone(3000))).toBeGreaterThan(0.9); // about 40 dB above: open
    expect(gate(tone(60))).toBeGreaterThan(0); // 6 dB above the floor: still open
    expect(gate(tone(40))).toBe(0); // under 3 dB: closed
    expect(gate(tone(55))).toBe(0); // 5 dB: not enough to open again
  });

  it('stays shut for near silence and for loud rooms below -65 dB openings', () => {
    const gate = createSpeechGate();
    expect(gate(tone(0.5))).toBe(0); // below -90 dB
    expect(gate(tone(5))).toBe(0); // first real chunk: the floor
    expect(gate(tone(14))).toBe(0); // 9 dB above, but under -65 dB
  });
});

describe('usage', () => {
  it('adds responses, splits a cached total and clamps cached parts to their inputs', () => {
    let m = addUsage(emptyUsage(), {
      total_tokens: 1000,
      input_token_details: { text_tokens: 300, audio_tokens: 200, cached_tokens: 250 },
      output_token_details: { text_tokens: 100, audio_tokens: 400 },
    });
    expect(m).toEqual({ responses: 1, totalTokens: 1000, inputText: 300, inputAudio: 200, cachedText: 50, cachedAudio: 200, outputText: 100, outputAudio: 400 });
    m = addUsage(m, { total_tokens: -5, input_token_details: { text_tokens: 10, audio_tokens: 'x', cached_tokens_details: { text_tokens: 50, audio_tokens: 3 } } });
    expect(m).toMatchObject({ responses: 2, totalTokens: 1000, inputText: 310, inputAudio: 200, cachedText: 60, cachedAudio: 203 });
    expect(addUsage(emptyUsage(), null)).toEqual({ ...emptyUsage(), responses: 1 });
  });

  it('estimates the cost', () => {
    const m = { responses: 2, totalTokens: 3000, inputText: 1000, inputAudio: 1000, cachedText: 500, cachedAudio: 500, outputText: 100, outputAudio: 100 };
    // (500·0.6 + 500·0.06 + 100·2.4 + 500·10 + 500·0.3 + 100·20) / 1e6 + 2 min · 0.017
    expect(usageReport(m, 120_400)).toEqual({
      durationSec: 120,
      responses: 2,
      usageTotal: 3000,
      inputTxt: 1000,
      inputAudio: 1000,
      cachedTxt: 500,
      cachedAudio: 500,
      outputTxt: 100,
      outputAudio: 100,
      estimatedUsd: 0.0418,
      estimatedTranscribeUsd: 0.0341,
    });
  });

  it.each([
    [20, { nearlyUp: 18 * 60_000, timeUp: 20 * 60_000, stop: 21 * 60_000 }],
    [5, { nearlyUp: 3.5 * 60_000, timeUp: 5 * 60_000, stop: 6 * 60_000 }],
    [1, { nearlyUp: 42_000, timeUp: 60_000, stop: 120_000 }],
  ])('a %i-minute session gets its time checks at %o', (minutes, checks) => expect(timeChecks(minutes)).toEqual(checks));
});

// An audio output that plays nothing: the test moves its clock and ends sources.
class FakeSource {
  buffer: { duration: number } | null = null;
  onended: (() => void) | null = null;
  startedAt: number | null = null;
  stopped = false;
  constructor(private readonly sources: FakeSource[]) {}
  connect() {}
  start(at: number) {
    this.startedAt = at;
    this.sources.push(this);
  }
  stop() {
    this.stopped = true;
  }
}

function fakeContext() {
  const sources: FakeSource[] = [];
  const ctx = {
    currentTime: 0,
    state: 'running',
    destination: {},
    closed: false,
    createAnalyser: () => ({ fftSize: 0, connect() {}, getByteTimeDomainData: (a: Uint8Array) => a.fill(192) }),
    createBuffer: (_c: number, length: number, rate: number) => ({ duration: length / rate, copyToChannel() {} }),
    createBufferSource: () => new FakeSource(sources),
    resume: async () => {},
    close: async () => {
      ctx.closed = true;
    },
  };
  return { ctx, sources };
}

const pcm = (samples: number) => btoa(String.fromCharCode(...new Uint8Array(samples * 2)));

describe('PcmPlayer', () => {
  it('schedules chunks back to back with 30 ms of lead and drains once the last one ends', () => {
    const { ctx, sources } = fakeContext();
    let drains = 0;
    const player = createPcmPlayer(() => (drains += 1), () => ctx as unknown as AudioContext);
    player.enqueue(pcm(2400)); // 100 ms
    player.enqueue(pcm(1200)); // 50 ms
    player.enqueue('');
    player.enqueue('%%%');
    expect(sources.map((s) => s.startedAt)).toEqual([0.03, expect.closeTo(0.13, 6)]);
    expect(player.playing()).toBe(true);
    expect(player.level()).toBeCloseTo(1, 5); // (192 − 128) / 128 = 0.5, × 4, capped
    ctx.currentTime = 1;
    player.enqueue(pcm(240));
    expect(sources[2]!.startedAt).toBeCloseTo(1.03, 6); // after a gap the lead starts from now
    sources[0]!.onended?.();
    sources[1]!.onended?.();
    expect(drains).toBe(0);
    sources[2]!.onended?.();
    expect(drains).toBe(1);
    expect(player.playing()).toBe(false);
    expect(player.level()).toBe(0);
  });

  it('flushes without draining and closes its output', () => {
    const { ctx, sources } = fakeContext();
    let drains = 0;
    const player = createPcmPlayer(() => (drains += 1), () => ctx as unknown as AudioContext);
    player.enqueue(pcm(2400));
    player.enqueue(pcm(2400));
    player.flush();
    expect(sources.every((s) => s.stopped && s.onended === null)).toBe(true);
    expect(player.playing()).toBe(false);
    player.enqueue(pcm(240));
    expect(sources[2]!.startedAt).toBeCloseTo(0.03, 6);
    player.close();
    expect(ctx.closed).toBe(true);
    expect(drains).toBe(0);
  });
});
