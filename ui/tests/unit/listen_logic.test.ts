// The Listen window's pure rules: the note's Q&A record, the audio conversion, the status and
// diagnostics displays, sizing, the debug timeline, modes and conversation titles.
import { describe, expect, it } from 'vitest';
import type { ListenRequest, QuestionTimeline } from '../../src/bridge/commands';
import { generateSmartTitle } from '../../src/components/features/chat/conversationService';
import {
  answerErrorChange,
  applyChange,
  applyLevel,
  diagnosticsHelpKeys,
  INITIAL_DIAGNOSTICS,
  rowValueKey,
  type ListenDiagnosticsState,
} from '../../src/components/listen/diagnostics';
import { audioSourceOverrideOf, callModeOf, correctedAudioSource, modeOf, pageCapturesMicrophone } from '../../src/components/listen/modes';
import { buildNoteQa, parseNoteQa, serializeNoteQa } from '../../src/components/listen/noteQA';
import { BASE64_SLICE_BYTES, pcmLevel, pcmToBase64, resampleTo24kPcm } from '../../src/components/listen/pcm';
import { clampPanelPercent, contextPanelHeight, fittedHeight, heightBounds, panelPercentAt } from '../../src/components/listen/sizing';
import { formatElapsed, statusControl, statusLabel, waitingLines, type SessionFlags } from '../../src/components/listen/status';
import { isTimelineRow, mergeTimeline } from '../../src/components/listen/timeline';
import { isTranscriptItem, mergeTranscriptItem, noteTranscript } from '../../src/components/listen/transcript';

const req = (id: string, order: number, extra: Partial<ListenRequest> = {}) =>
  ({ id, status: 'answered', question: ` Q${id} `, answer: ` A${id} `, generationOrder: order, ...extra }) as ListenRequest;

describe('noteQA', () => {
  it('groups follow-ups under their root in generation order', () => {
    const qa = buildNoteQa([req('B', 3, { parentId: 'A' }), req('A', 1), req('C', 2, { parentId: 'B' }), req('D', 0, { parentId: 'gone' })]);
    expect(qa).toEqual([
      { question: 'QD', answer: 'AD' },
      { question: 'QA', answer: 'AA', followUps: [{ question: 'QC', answer: 'AC' }, { question: 'QB', answer: 'AB' }] },
    ]);
  });

  it('keeps incomplete answers as interrupted and drops unanswered, blank and orphaned follow-ups', () => {
    const qa = buildNoteQa([
      req('A', 1, { status: 'incomplete' }),
      req('B', 2, { status: 'generating' }),
      req('C', 3, { answer: '  ' }),
      req('D', 4, { parentId: 'B' }),
      req('E', 5, { parentId: 'A', status: 'incomplete' }),
    ]);
    expect(qa).toEqual([{ question: 'QA', answer: 'AA', interrupted: true, followUps: [{ question: 'QE', answer: 'AE', interrupted: true }] }]);
  });

  it('survives parent cycles: a request whose walk comes back to itself is dropped', () => {
    const qa = buildNoteQa([req('X', 1, { parentId: 'Y' }), req('Y', 2, { parentId: 'X' }), req('R', 0), req('Z', 3, { parentId: 'X' })]);
    // X and Y point at each other: no root among them, so only R remains; Z's walk ends at Y.
    expect(qa).toEqual([{ question: 'QR', answer: 'AR' }]);
  });

  it('serialises a list, and nothing for an empty one', () => {
    expect(serializeNoteQa([])).toBeUndefined();
    const list = [{ question: 'q', answer: 'a', followUps: [{ question: 'f', answer: 'g' }] }];
    expect(parseNoteQa(serializeNoteQa(list))).toEqual(list);
  });

  it.each([
    ['not json', '{'],
    ['empty list', '[]'],
    ['not a list', '{"question":"q","answer":"a"}'],
    ['text interrupted', '[{"question":"q","answer":"a","interrupted":"yes"}]'],
    ['follow-up without answer', '[{"question":"q","answer":"a","followUps":[{"question":"f"}]}]'],
    ['followUps not a list', '[{"question":"q","answer":"a","followUps":{}}]'],
    ['number question', '[{"question":1,"answer":"a"}]'],
  ])('parseNoteQa refuses %s', (_name, text) => {
    expect(parseNoteQa(text)).toBeNull();
  });
});

const int16 = (bytes: Uint8Array) => Array.from(new Int16Array(bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength)));

describe('audio conversion', () => {
  it('halves 48 kHz by taking every other sample', () => {
    expect(int16(resampleTo24kPcm([0, 0.25, 0.5, 0.75], 48_000))).toEqual([0, Math.round(0.5 * 32767)]);
  });

  it('interpolates 44.1 kHz and clamps at the last sample', () => {
    const input = Array.from({ length: 441 }, (_, i) => i / 441);
    const out = int16(resampleTo24kPcm(input, 44_100));
    expect(out).toHaveLength(240);
    // Sample 239 sits at 439.1625: between the floor sample 439 and 440.
    expect(out[239]).toBe(Math.round(((439 + 0.1625) / 441) * 32767));
    // Upsampling 12 kHz: position 1.5 lies past the last sample and takes it as its neighbour.
    expect(int16(resampleTo24kPcm([0, 0.5], 12_000))).toEqual([0, 8192, 16384, 16384].map((v) => Math.round((v / 32768) * 32767)));
    // A one-sample block gives one sample, its neighbour clamped to itself.
    expect(int16(resampleTo24kPcm([0.5], 44_100))).toEqual([Math.round(0.5 * 32767)]);
  });

  it('maps full scale asymmetrically and clamps beyond it', () => {
    expect(int16(resampleTo24kPcm([1, 1, -1, -1, 2, 2, -3, -3], 48_000))).toEqual([32767, -32768, 32767, -32768]);
  });

  it('yields nothing for an empty block or an unusable rate', () => {
    expect(resampleTo24kPcm([], 48_000).byteLength).toBe(0);
    expect(resampleTo24kPcm([0.1], 0).byteLength).toBe(0);
    expect(resampleTo24kPcm([0.1], Number.NaN).byteLength).toBe(0);
  });

  it('writes little-endian bytes', () => {
    const bytes = resampleTo24kPcm([-1], 24_000);
    expect(Array.from(bytes)).toEqual([0x00, 0x80]);
  });

  it('measures the level as RMS against full scale, capped at 1', () => {
    expect(pcmLevel(new Uint8Array(0))).toBe(0);
    const full = resampleTo24kPcm([1, 1], 24_000);
    expect(pcmLevel(full)).toBe(1);
    const mixed = new Uint8Array(new Int16Array([-32768, -32768]).buffer);
    expect(pcmLevel(mixed)).toBe(1);
    const half = new Uint8Array(new Int16Array([16384, -16384]).buffer);
    expect(pcmLevel(half)).toBeCloseTo(16384 / 32767, 6);
  });

  it('encodes Base64 across slice boundaries as one text', () => {
    const bytes = new Uint8Array(BASE64_SLICE_BYTES * 2 + 5).map((_, i) => (i * 7) & 0xff);
    expect(pcmToBase64(bytes)).toBe(Buffer.from(bytes).toString('base64'));
    expect(pcmToBase64(new Uint8Array(0))).toBe('');
  });
});

describe('generateSmartTitle', () => {
  it.each([
    [[], 'Nouvelle conversation'],
    [[{ role: 'assistant', content: 'hi' }], 'Nouvelle conversation'],
    [[{ role: 'user', content: '  Tell   me about your   last role please now ' }], 'Tell me about your last role'],
    [[{ role: 'user', content: 'Où êtes-vous né ? 🙂' }], 'Où êtes-vous né'],
    [[{ role: 'user', content: '?!? …' }], 'Conversation'],
    [[{ role: 'user', content: 'Supercalifragilisticexpialidocious antidisestablishmentarianism word' }], 'Supercalifragilisticexpialidocious antidisestab...'],
  ])('%j → %s', (messages, title) => {
    expect(generateSmartTitle(messages)).toBe(title);
  });
});

const D = (over: Partial<ListenDiagnosticsState> = {}): ListenDiagnosticsState => ({ ...INITIAL_DIAGNOSTICS, ...over });

describe('diagnostics', () => {
  it('applies changes only while listening', () => {
    expect(applyChange(D(), { field: 'audio', value: 'failed' }, false)).toEqual(D());
    expect(applyChange(D(), { field: 'audio', value: 'failed' }, true).audio).toBe('failed');
  });

  it('no_data only replaces waiting; a level after that does not undo failure', () => {
    expect(applyChange(D({ audio: 'received' }), { field: 'audio', value: 'no_data' }, true).audio).toBe('received');
    expect(applyChange(D(), { field: 'audio', value: 'no_data' }, true).audio).toBe('no_data');
    expect(applyLevel(D({ audio: 'no_data' }), 0.2, true).audio).toBe('received');
    expect(applyLevel(D({ audio: 'failed' }), 0.2, true).audio).toBe('failed');
    expect(applyLevel(D(), Number.NaN, true).audio).toBe('waiting');
    expect(applyLevel(D(), '0.3', true).audio).toBe('waiting');
  });

  it('a failure or wait during streaming becomes an incomplete answer', () => {
    expect(applyChange(D({ answer: 'streaming' }), answerErrorChange('boom'), true).answer).toBe('incomplete');
    expect(applyChange(D({ answer: 'streaming' }), { field: 'answer', value: 'waiting' }, true).answer).toBe('incomplete');
    expect(applyChange(D({ answer: 'generating' }), answerErrorChange('boom'), true).answer).toBe('failed');
    const s = applyChange(D({ answer: 'streaming' }), answerErrorChange('Realtime transcription failed'), true);
    expect(s).toMatchObject({ transcript: 'failed', answer: 'streaming' });
  });

  it('reads each row value in priority order', () => {
    const s = D({ audio: 'failed', transcript: 'received', answer: 'incomplete' });
    expect(rowValueKey(s, 'audio', true, true)).toBe('diagnostics.failed');
    expect(rowValueKey(s, 'answer', true, true)).toBe('request_incomplete');
    expect(rowValueKey(s, 'transcript', true, true)).toBe('status_paused');
    expect(rowValueKey(s, 'transcript', false, false)).toBe('status_stopped');
    expect(rowValueKey(D({ answer: 'streaming' }), 'answer', true, false)).toBe('status_responding');
    expect(rowValueKey(s, 'transcript', true, false)).toBe('diagnostics.received');
  });

  it('names the help lines, the network one before transcription', () => {
    expect(diagnosticsHelpKeys(D({ audio: 'no_data', interrupted: true, transcript: 'failed', answer: 'failed' }))).toEqual([
      'diagnostics.audio_help',
      'network_interrupted',
      'diagnostics.answer_help',
    ]);
    expect(diagnosticsHelpKeys(D({ transcript: 'failed' }))).toEqual(['diagnostics.transcript_help']);
  });
});

const F = (over: Partial<SessionFlags> = {}): SessionFlags => ({ listening: false, isStarting: false, paused: false, answering: false, ...over });

describe('status and waiting lines', () => {
  it.each([
    [F({ isStarting: true, paused: true, answering: true, listening: true }), 'starting'],
    [F({ paused: true, answering: true, listening: true }), 'status_paused'],
    [F({ answering: true, listening: true }), 'status_responding'],
    [F({ listening: true }), 'status_listening'],
    [F(), 'status_ready'],
  ])('status label %#', (flags, key) => {
    expect(statusLabel(flags).key).toBe(key);
  });

  it('the control shows Check Listen, red for failures and amber for missing data', () => {
    expect(statusControl(D({ interrupted: true }), F({ listening: true }))).toMatchObject({ key: 'diagnostics.issue', dot: 'red' });
    expect(statusControl(D({ answer: 'incomplete' }), F({ listening: true }))).toMatchObject({ key: 'diagnostics.issue', dot: 'amber' });
    expect(statusControl(D(), F({ listening: true }))).toMatchObject({ key: 'status_listening', dot: 'green' });
  });

  it('waiting lines: issue first, then paused, answering, speech, waiting', () => {
    const listening = F({ listening: true });
    // Missing audio is explained on the second line, but is not an issue of the first.
    expect(waitingLines(D({ audio: 'no_data' }), F({ listening: true, paused: true }), 'interview')).toMatchObject({
      first: { key: 'status_paused' },
      second: { key: 'diagnostics.audio_help' },
      hint: null,
    });
    expect(waitingLines(D(), F({ listening: true, paused: true }), 'interview')).toMatchObject({ first: { key: 'status_paused' }, hint: null });
    expect(waitingLines(D({ transcript: 'received' }), F({ listening: true, answering: true }), 'free').first.key).toBe('status_responding');
    expect(waitingLines(D({ transcript: 'received' }), listening, 'meeting')).toMatchObject({ first: { key: 'speech_received' }, second: { key: 'ready_mode_meeting' }, hint: null });
    expect(waitingLines(D(), listening, 'interview')).toMatchObject({ first: { key: 'waiting_question' }, hint: { key: 'interview_test_hint' } });
    expect(waitingLines(D({ interrupted: true, audio: 'failed' }), listening, 'free').second.key).toBe('network_interrupted');
    expect(waitingLines(D({ answer: 'incomplete' }), listening, 'free').second.key).toBe('diagnostics.answer_help');
  });

  it.each([
    [0, '00:00'],
    [59, '00:59'],
    [95, '01:35'],
    [6005, '100:05'],
  ])('clock %i s → %s', (s, text) => {
    expect(formatElapsed(s)).toBe(text);
  });
});

describe('sizing', () => {
  it('takes 85 % of the screen as the ceiling, 800 when unknown', () => {
    expect(heightBounds(700)).toEqual({ floor: 520, ceiling: 595 });
    expect(heightBounds(undefined)).toEqual({ floor: 520, ceiling: 800 });
    expect(heightBounds(500)).toEqual({ floor: 425, ceiling: 425 });
    expect(contextPanelHeight(700)).toBe(595);
    expect(contextPanelHeight(null)).toBe(720);
  });

  it('fits the content plus overflow, ignoring changes of 5 px or less', () => {
    expect(fittedHeight(560, 100, 560, 1000)).toBe(660);
    expect(fittedHeight(560, 400, 560, 1000)).toBe(800);
    expect(fittedHeight(300, 0, 300, 1000)).toBe(520);
    expect(fittedHeight(600, 4, 600, 1000)).toBeNull();
    expect(fittedHeight(600, -50, 600, 1000)).toBeNull();
  });

  it('keeps the side panel between 28 % and 55 %', () => {
    expect(panelPercentAt(900, 1000, 1000)).toBe(28);
    expect(panelPercentAt(100, 1000, 1000)).toBe(55);
    expect(panelPercentAt(600, 1000, 1000)).toBe(40);
    expect(clampPanelPercent(Number.NaN)).toBe(36);
  });
});

const row = (cycleId: string, version: number, responseStatus: string | null = 'done') => ({ cycleId, version, responseStatus }) as QuestionTimeline;

describe('debug timeline', () => {
  it('replaces a cycle only by a newer version', () => {
    let rows = mergeTimeline([], row('a', 3));
    rows = mergeTimeline(rows, row('a', 2, 'queued'));
    expect(rows).toEqual([row('a', 3)]);
    rows = mergeTimeline(rows, row('a', 4, 'streaming'));
    expect(rows).toEqual([row('a', 4, 'streaming')]);
  });

  it('a 21st cycle removes the oldest finished row, or the oldest when none is', () => {
    const running = Array.from({ length: 20 }, (_, i) => row(`c${i}`, 1, i === 0 || i === 2 ? 'queued' : i === 1 ? 'streaming' : 'done'));
    const next = mergeTimeline(running, row('new', 1));
    expect(next).toHaveLength(20);
    expect(next.map((r) => r.cycleId)).not.toContain('c3');
    expect(next.at(-1)!.cycleId).toBe('new');
    const allRunning = Array.from({ length: 20 }, (_, i) => row(`r${i}`, 1, 'queued'));
    expect(mergeTimeline(allRunning, row('x', 1, 'streaming')).map((r) => r.cycleId)[0]).toBe('r1');
  });
});

describe('modes and the audio source', () => {
  it.each([
    ['meeting', 'meeting'],
    ['Meeting', 'interview'],
    ['interview', 'interview'],
    [null, 'interview'],
  ])('stored call mode %s reads as %s', (stored, mode) => {
    expect(callModeOf(stored)).toBe(mode);
  });

  it('the mode follows the audio source', () => {
    expect(modeOf('system', 'meeting')).toBe('meeting');
    expect(modeOf('mic', 'meeting')).toBe('free');
  });

  it('the load corrections: the override wins, else mix becomes mic; no Linux rule', () => {
    expect(audioSourceOverrideOf('  SYSTEM ')).toBe('system');
    expect(audioSourceOverrideOf('speaker')).toBeNull();
    expect(correctedAudioSource('mic', 'system')).toBe('system');
    expect(correctedAudioSource('system', 'system')).toBeNull();
    expect(correctedAudioSource('mix', null)).toBe('mic');
    expect(correctedAudioSource('system', null)).toBeNull();
  });

  it('the page captures only where the native side does not', () => {
    expect(pageCapturesMicrophone('macos')).toBe(false);
    expect(pageCapturesMicrophone('MacIntel')).toBe(false);
    expect(pageCapturesMicrophone('linux')).toBe(false);
    expect(pageCapturesMicrophone('windows')).toBe(true);
  });
});

describe('session transcript', () => {
  const item = (itemId: string, text: string, isFinal: boolean, order: number) => ({ itemId, contentIndex: 0, text, isFinal, order, timestamp: order });

  it('appends deltas, replaces with the final text and ignores items after it', () => {
    let t = mergeTranscriptItem([], item('a', 'Hel', false, 1), 'remote');
    t = mergeTranscriptItem(t, item('a', 'lo', false, 1), 'user');
    expect(t[0]).toMatchObject({ text: 'Hello', source: 'remote', isFinal: false });
    t = mergeTranscriptItem(t, item('a', 'Hello there', true, 1), 'user');
    t = mergeTranscriptItem(t, item('a', 'changed', true, 1), 'user');
    expect(t[0]).toMatchObject({ text: 'Hello there', isFinal: true });
    t = mergeTranscriptItem(t, item('b', 'Me', true, 0), 'user');
    expect(noteTranscript([...t, { ...t[0]!, id: 'c:0', text: '   ' }])).toBe('USER: Me\nREMOTE: Hello there');
  });

  // Malformed event payloads are dropped before they reach the transcript or the timeline.
  it.each([
    ['no itemId', { contentIndex: 0, text: 'x', isFinal: true, order: 1 }, false],
    ['an empty itemId', { itemId: '', text: 'x' }, false],
    ['a text that is not a text', { itemId: 'a', text: 3 }, false],
    ['null', null, false],
    ['a whole item', { itemId: 'a', contentIndex: 0, text: '', isFinal: false, order: 1, timestamp: 1 }, true],
  ])('a transcript item with %s', (_name, value, kept) => {
    expect(isTranscriptItem(value)).toBe(kept);
  });

  it('a timeline row needs its cycle id and a numeric version', () => {
    expect(isTimelineRow({ cycleId: 'c', version: 1 })).toBe(true);
    expect(isTimelineRow({ cycleId: 'c', version: '2' })).toBe(false);
    expect(isTimelineRow({ version: 1 })).toBe(false);
  });
});
