// The Listen window against a fake native side: starting, refusals, the end-of-session note, saving
// answered questions, the close request, the mode, page-side capture and the audio test.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { openWindow, type Replies, type Window } from '../support/harness';

const REQUESTS = [
  { id: 'r1', status: 'answered', question: 'What did you build last?', answer: 'A desktop assistant.', generationOrder: 1 },
  { id: 'r2', parentId: 'r1', status: 'incomplete', question: 'How long?', answer: 'Two years', generationOrder: 2 },
];

const base = (platform: string): Replies => ({
  cleanup_old_notes: { value: 0 },
  save_settings: { value: null },
  get_platform: { value: platform },
  get_permissions_status: { value: { screen: 'granted', accessibility: 'granted', platform } },
  get_microphone_status: { value: 'granted' },
  request_microphone_access: { value: true },
  get_auth_state: { value: { isAuthenticated: true, token: 'session-token-1' } },
  start_realtime_session: { value: null },
  stop_realtime_session: { value: null },
  pause_realtime_session: { value: null },
  resume_realtime_session: { value: null },
  update_listen_context: { value: null },
  get_recent_transcript: { value: [] },
  get_listen_requests: { value: REQUESTS },
  get_conversations: { value: [] },
  generate_note_from_transcript: { value: null },
  close_listen_window: { value: null },
  open_settings_pane: { value: null },
  has_notch: { value: false },
});

interface Opened {
  w: Window;
  events: () => { event: string; properties: Record<string, unknown> }[];
}

// Product events, read from the debug log line every event writes.
async function collectEvents(page: Page, into: { event: string; properties: Record<string, unknown> }[]) {
  page.on('console', async (m) => {
    if (!m.text().includes('PRODUCT_TELEMETRY')) return;
    const values = await Promise.all(m.args().map((a) => a.jsonValue().catch(() => null)));
    const record = values.find((v) => v && typeof v === 'object' && 'event' in (v as object)) as { event: string; properties: Record<string, unknown> } | undefined;
    if (record) into.push(record);
  });
}

// Keeps the page's microphone streams so that a test can end their tracks as a lost device would.
function recordStreams() {
  const streams: MediaStream[] = [];
  const media = navigator.mediaDevices;
  if (!media) return;
  const open = media.getUserMedia.bind(media);
  media.getUserMedia = async (c) => {
    const s = await open(c);
    streams.push(s);
    return s;
  };
  (window as unknown as { __streams: () => number }).__streams = () => streams.length;
  (window as unknown as { __endTracks: () => void }).__endTracks = () => {
    for (const s of streams)
      for (const t of s.getTracks()) {
        t.stop();
        t.dispatchEvent(new Event('ended'));
      }
  };
}

async function listen({ platform = 'linux', replies = {}, storage = {}, clock = true }: { platform?: string; replies?: Replies; storage?: Record<string, string>; clock?: boolean } = {}): Promise<Opened> {
  const events: { event: string; properties: Record<string, unknown> }[] = [];
  const w = await openWindow({
    route: 'listen',
    clock,
    storage: { 'vrix-app-settings': JSON.stringify({ audioSource: 'system', enableNotifications: true, notchNotificationMode: 'inApp' }), ...storage },
    replies: { ...base(platform), ...replies },
    beforeLoad: async (page) => {
      await collectEvents(page, events);
      await page.addInitScript(recordStreams);
    },
  });
  await w.page.getByRole('button', { name: 'Start', exact: true }).waitFor();
  // From here on page time moves only when the test says.
  if (clock) await w.page.clock.pauseAt(new Date('2026-01-05T09:01:00Z'));
  return { w, events: () => events };
}

const start = (w: Window) => w.page.getByRole('button', { name: 'Start', exact: true }).first().click();
const statusText = (w: Window) => w.page.locator('.listen-status-label').textContent();
const toast = (w: Window, text: string) => w.page.getByText(text, { exact: false });
const transcript = (w: Window, itemId: string, text: string, order: number) =>
  w.fire('realtime:transcript-final', { itemId, contentIndex: 0, text, isFinal: true, order, timestamp: 1_767_603_600_000 + order });

describe('starting', () => {
  it('starts with the token and the audio source, then shows listening and the running clock', async () => {
    const { w, events } = await listen();
    await start(w);
    await expect.poll(() => statusText(w)).toBe('Vrix listening...');
    expect(w.calls('start_realtime_session')[0]!.args).toEqual({ token: 'session-token-1', audioSource: 'system' });
    await w.page.clock.runFor(95_000);
    await expect.poll(() => w.page.getByTestId('listen-clock').textContent()).toBe('01:35');
    await expect.poll(() => events().map((e) => e.event)).toContain('listen.session_started');
    expect(events().find((e) => e.event === 'listen.session_started')!.properties).toEqual({ audioSource: 'system' });
  });

  it('a denied microphone refuses even Interview, with Open Settings to the microphone pane', async () => {
    const { w, events } = await listen({ replies: { get_microphone_status: { value: 'denied' } } });
    await start(w);
    await toast(w, 'Microphone access is required.').waitFor();
    await w.page.getByRole('button', { name: 'Open Settings' }).click();
    await expect.poll(() => w.calls('open_settings_pane').map((c) => c.args)).toEqual([{ kind: 'microphone' }]);
    expect(w.calls('start_realtime_session')).toEqual([]);
    expect(events().find((e) => e.event === 'listen.session_start_failed')!.properties).toEqual({ stage: 'mic_permission', audioSource: 'system' });
  });

  it('without a token asks the user to sign in and starts nothing', async () => {
    const { w, events } = await listen({ replies: { get_auth_state: { value: { isAuthenticated: false, token: null } } } });
    await start(w);
    await toast(w, 'You need to be signed in before using Listen.').waitFor();
    expect(w.calls('start_realtime_session')).toEqual([]);
    expect(events().some((e) => e.event === 'listen.session_start_failed')).toBe(false);
  });

  it.each([
    ['websocket_connect_failed: operation timed out', "Couldn't connect to the AI service. Check your connection and try again.", null],
    ['system_audio_start_failed', null, 'screen'],
  ])('a refused start (%s) shows its message', async (error, message, pane) => {
    const { w, events } = await listen({ replies: { start_realtime_session: { error } } });
    await start(w);
    if (message) await toast(w, message).waitFor();
    if (pane) {
      await w.page.getByRole('button', { name: 'Open Settings' }).click();
      await expect.poll(() => w.calls('open_settings_pane').map((c) => c.args)).toEqual([{ kind: pane }]);
    }
    await expect.poll(() => events().find((e) => e.event === 'listen.session_start_failed')?.properties).toEqual({ stage: 'start_session', audioSource: 'system' });
    expect(await statusText(w)).toBe('Ready');
  });

  it('a disconnect during the start undoes it: Ready, a stop, no started event', async () => {
    const { w, events } = await listen({ replies: { start_realtime_session: { value: null, delay: 5_000 } } });
    await start(w);
    await expect.poll(() => w.calls('start_realtime_session').length).toBe(1);
    expect(await statusText(w)).toBe('Starting...');
    await w.fire('realtime:disconnected');
    await w.page.clock.runFor(5_000);
    await expect.poll(() => w.calls('stop_realtime_session').length).toBe(1);
    await expect.poll(() => statusText(w)).toBe('Ready');
    expect(events().some((e) => e.event === 'listen.session_started')).toBe(false);
  });

  it('a stop answered "session_stopped" ends quietly back in Ready', async () => {
    const { w } = await listen({ replies: { start_realtime_session: { error: 'session_stopped' } } });
    await start(w);
    await expect.poll(() => statusText(w)).toBe('Ready');
    expect(await toast(w, 'Failed to start Listen.').count()).toBe(0);
  });
});

describe('the end of a session', () => {
  it('95 s then a disconnect: the stopped event and one note with the lines, the Q&A and the start time', async () => {
    const { w, events } = await listen();
    await start(w);
    await expect.poll(() => statusText(w)).toBe('Vrix listening...');
    const startedAt = await w.page.evaluate(() => Date.now());
    await transcript(w, 'i1', 'Tell me about your last project.', 1);
    await w.page.clock.runFor(95_000);
    await w.fire('realtime:disconnected');
    await expect.poll(() => w.calls('generate_note_from_transcript').length).toBe(1);
    const note = w.calls('generate_note_from_transcript')[0]!.args;
    expect(note).toMatchObject({ transcript: 'REMOTE: Tell me about your last project.', token: 'session-token-1', durationSec: 95 });
    expect(Math.abs((note.sessionStartedAt as number) - startedAt)).toBeLessThan(1_000);
    expect(JSON.parse(note.qa as string)).toEqual([
      { question: 'What did you build last?', answer: 'A desktop assistant.', followUps: [{ question: 'How long?', answer: 'Two years', interrupted: true }] },
    ]);
    expect(events().find((e) => e.event === 'listen.session_stopped')!.properties).toEqual({ durationSec: 95, hadTranscript: true });
    await expect.poll(() => events().some((e) => e.event === 'notes.created_auto')).toBe(true);
    await w.fire('realtime:disconnected');
    await w.page.clock.runFor(1_000);
    expect(w.calls('generate_note_from_transcript')).toHaveLength(1);
  });

  it('My voice lines are the user\'s; a rejected request list leaves the Q&A out; a rejected note shows Generation error', async () => {
    const { w } = await listen({
      storage: { 'vrix-app-settings': JSON.stringify({ audioSource: 'mic' }) },
      replies: { get_listen_requests: { error: 'no session' }, generate_note_from_transcript: { error: 'Command generate_note_from_transcript not found' } },
    });
    await w.fire('realtime:connected');
    await transcript(w, 'i1', 'Hello there', 1);
    await w.fire('realtime:disconnected');
    await expect.poll(() => w.calls('generate_note_from_transcript').length).toBe(1);
    const note = w.calls('generate_note_from_transcript')[0]!.args;
    expect(note.transcript).toBe('USER: Hello there');
    expect('qa' in note).toBe(false);
    await toast(w, 'Generation error').waitFor();
  });

  it('a blank transcript asks for no note', async () => {
    const { w, events } = await listen();
    await w.fire('realtime:connected');
    await transcript(w, 'i1', '   ', 1);
    await w.fire('realtime:disconnected');
    await expect.poll(() => events().find((e) => e.event === 'listen.session_stopped')?.properties).toEqual({ durationSec: 0, hadTranscript: true });
    await w.page.clock.runFor(1_000);
    expect(w.calls('generate_note_from_transcript')).toEqual([]);
  });
});

describe('answered questions', () => {
  const conversation = (id: string, title: string) => ({
    value: { id, title, type: 'listen', createdAt: 1, updatedAt: 1, totalTokens: 0, noteIds: null, tags: null, pinned: false, messages: [] },
  });
  const message = { value: { id: 'm', conversationId: 'c1', role: 'assistant', content: 'x', type: 'audio', timestamp: 1, tokensUsed: null, audioUrl: null, imageUrl: null, model: null } };

  it('saves pairs into one listen conversation; a failed creation lets the next pair create; blank answers save nothing', async () => {
    const { w } = await listen({ replies: { create_conversation: [{ error: 'disk full' }, conversation('c1', 'Why this company')], add_message: message } });
    await w.fire('realtime:connected');
    await w.fire('realtime:answer-end', { question: 'Why this company?', answer: 'Because of the team.' });
    await expect.poll(() => w.calls('create_conversation').length).toBe(1);
    await w.fire('realtime:answer-end', { question: 'Why this company, really?', answer: 'The product.' });
    await expect.poll(() => w.calls('add_message').length).toBe(1);
    await w.fire('realtime:answer-end', { question: 'Blank?', answer: '  ' });
    await w.fire('realtime:answer-end', { question: 'Next one', answer: 'Sure.' });
    await expect.poll(() => w.calls('add_message').length).toBe(3);
    const creates = w.calls('create_conversation').map((c) => c.args);
    expect(creates).toHaveLength(2);
    expect(creates[1]).toMatchObject({ title: 'Why this company really', conversationType: 'listen', initialMessage: { role: 'user', content: 'Why this company, really?', type: 'audio' } });
    const adds = w.calls('add_message').map((c) => c.args as { conversationId: string; message: { role: string; content: string } });
    expect(adds.map((a) => [a.conversationId, a.message.role, a.message.content])).toEqual([
      ['c1', 'assistant', 'The product.'],
      ['c1', 'user', 'Next one'],
      ['c1', 'assistant', 'Sure.'],
    ]);
  });
});

describe('the window', () => {
  it('a close request closes the window and leaves the session on', async () => {
    const { w } = await listen();
    await start(w);
    await expect.poll(() => statusText(w)).toBe('Vrix listening...');
    await w.fire('listen:close-requested');
    await expect.poll(() => w.calls('close_listen_window').length).toBe(1);
    expect(w.calls('stop_realtime_session')).toEqual([]);
  });

  it('on Ready without requests the Questions panel stays hidden; the transcript shows; listening shows Questions', async () => {
    const { w } = await listen();
    const panels = () => w.page.getByRole('complementary').evaluateAll((all) => all.map((e) => e.getAttribute('aria-label')));
    const grips = () => w.page.getByRole('button', { name: 'Resize side panel' }).count();
    expect(await panels()).toEqual([]);
    expect(await grips()).toBe(0);
    const transcriptButton = w.page.locator('.listen-sidebar').getByRole('button', { name: 'Transcript' });
    await transcriptButton.click();
    await expect.poll(panels).toEqual(['Transcript']);
    expect(await grips()).toBe(1);
    // Clicking the active button returns to Questions, which Ready still hides.
    await transcriptButton.click();
    await expect.poll(panels).toEqual([]);
    await w.fire('realtime:connected');
    await expect.poll(panels).toEqual(['Questions']);
    expect(await grips()).toBe(1);
  });

  it('tells the native side the mode at load and at every change', async () => {
    const { w } = await listen();
    await expect.poll(() => w.calls('update_listen_context').map((c) => c.args)).toEqual([{ context: { mode: 'interview' } }]);
    await w.page.getByRole('button', { name: 'Meeting' }).click();
    await w.page.getByRole('button', { name: 'My voice' }).click();
    await expect.poll(() => w.calls('update_listen_context').map((c) => c.args)).toEqual([
      { context: { mode: 'interview' } },
      { context: { mode: 'meeting' } },
      { context: { mode: 'general' } },
    ]);
    expect(await w.page.evaluate(() => localStorage.getItem('vrix.listen.callMode'))).toBe('meeting');
    await expect.poll(() => w.calls('save_settings').at(-1)?.args).toMatchObject({ settings: { audioSource: 'mic' } });
  });

  it('shows the live question and answer, and the diagnostics confirm receipt', async () => {
    const { w } = await listen();
    await start(w);
    await expect.poll(() => statusText(w)).toBe('Vrix listening...');
    await w.fire('realtime:mic-level', 0.2);
    await transcript(w, 'i1', 'Why should we hire you?', 1);
    await w.fire('realtime:answer-start', { question: 'Why should we hire you?' });
    await w.fire('realtime:answer-chunk', { accumulated: 'Because I', question: 'Why should we hire you?' });
    await expect.poll(() => statusText(w)).toBe('Vrix responding...');
    await w.fire('realtime:answer-end', { question: 'Why should we hire you?', answer: 'Because I ship.' });
    await w.page.getByText('Because I ship.').waitFor();
    await w.page.locator('.listen-status-control').click();
    const rows = await w.page.locator('.listen-diagnostics-row dd').allTextContents();
    expect(rows).toEqual(['Receipt confirmed', 'Receipt confirmed', 'Receipt confirmed']);
  });
});

describe('what goes wrong during a session', () => {
  it('an answer error while streaming reads as an incomplete answer; service and capture failures are told', async () => {
    const { w, events } = await listen();
    await start(w);
    await expect.poll(() => statusText(w)).toBe('Vrix listening...');
    await w.fire('realtime:answer-start', { question: 'Why?' });
    await w.fire('realtime:answer-chunk', { accumulated: 'Because', question: 'Why?' });
    await w.fire('realtime:answer-error', 'stream_timeout');
    await expect.poll(() => statusText(w)).toBe('Check Listen');
    expect(await w.page.locator('.listen-status-control .listen-dot').getAttribute('class')).toContain('amber');
    await w.page.locator('.listen-status-control').click();
    expect(await w.page.locator('.listen-diagnostics-row[data-field=answer] dd').textContent()).toBe('Incomplete answer');
    await w.fire('realtime:service-unavailable');
    await toast(w, 'Listen is temporarily unavailable on our side.').waitFor();
    await expect.poll(() => events().find((e) => e.event === 'listen.service_unavailable')?.properties).toEqual({ audioSource: 'system' });
    await w.fire('realtime:system-audio-capture-died');
    await toast(w, 'System audio capture stopped unexpectedly.').waitFor();
    expect(await w.page.locator('.listen-diagnostics-row[data-field=audio] dd').textContent()).toBe('Failure reported');
    // The page leaves the session to the native side.
    expect(w.calls('stop_realtime_session')).toEqual([]);
  });

  it('with debug metrics on, the timing popover lists each cycle once, newest first', async () => {
    const { w } = await listen({ storage: { 'vrix.listen.debug.metrics': '1' } });
    await w.fire('realtime:connected');
    const row = (cycleId: string, version: number, extra: Record<string, unknown> = {}) => ({
      cycleId, version, requestId: null, generationId: null, question: `Q ${cycleId}`, transcriptWasFinal: true,
      detectionStartedMs: 12, detectionResultMs: null, detectionReady: true, detectionFailedReason: null, detectionDiscardedReason: null,
      responseRequestedMs: null, firstFragmentMs: null, answerDoneMs: null, responseStatus: 'done', updatedAt: 1, ...extra,
    });
    await w.fire('realtime:question-timeline', row('a', 3));
    await w.fire('realtime:question-timeline', row('a', 2, { question: 'stale' }));
    await w.fire('realtime:question-timeline', row('b', 1, { transcriptWasFinal: false, detectionFailedReason: 'auth' }));
    await w.page.getByRole('button', { name: 'debug' }).click();
    const rows = w.page.locator('.listen-timeline-row');
    await expect.poll(() => rows.count()).toBe(2);
    expect(await rows.nth(0).textContent()).toContain('#2');
    expect(await rows.nth(0).textContent()).toContain('failed: auth rejected');
    expect(await rows.nth(0).textContent()).toContain('partial text');
    expect(await rows.nth(1).textContent()).toContain('Q a');
    expect(await rows.nth(1).textContent()).toContain('detection started12ms');
    expect(await w.page.locator('.listen-timeline').textContent()).not.toContain('stale');
  });
});

describe('sizing', () => {
  const sizes = (w: Window, unit: string) => w.calls('plugin:window|set_size').filter((c) => c.args.unit === unit).map((c) => c.args);

  it('fits its height 300 ms after opening; once resized by hand it never sizes itself again', async () => {
    const { w } = await listen();
    const ceiling = Math.min(800, Math.floor(0.85 * (await w.page.evaluate(() => screen.availHeight))));
    await w.page.clock.runFor(300);
    await expect.poll(() => sizes(w, 'physical').length).toBe(1);
    expect(sizes(w, 'physical')[0]).toEqual({ width: 1200, height: ceiling, unit: 'physical' });
    // The corner grip: a drag of 40 px sizes the window live, within its bounds.
    const grip = w.page.getByRole('button', { name: 'Resize' });
    const box = (await grip.boundingBox())!;
    await w.page.mouse.move(box.x + 20, box.y + 20);
    await w.page.mouse.down();
    await w.page.mouse.move(box.x + 60, box.y + 20);
    await w.page.clock.runFor(50);
    await expect.poll(() => sizes(w, 'logical').length).toBeGreaterThan(0);
    expect(sizes(w, 'logical').at(-1)).toEqual({ width: 1240, height: 800, unit: 'logical' });
    await w.page.mouse.up();
    await w.fire('realtime:connected');
    await w.fire('realtime:answer-start', { question: 'A long one?' });
    await w.fire('realtime:answer-end', { question: 'A long one?', answer: 'word '.repeat(2_000) });
    await w.page.clock.runFor(1_000);
    expect(sizes(w, 'physical')).toHaveLength(1);
  });
});

describe('capture in the page', () => {
  it.each(['linux', 'macos'])('on %s the native side captures the microphone: no page stream, no chunks', async (platform) => {
    const { w } = await listen({ platform, storage: { 'vrix-app-settings': JSON.stringify({ audioSource: 'mic' }) }, clock: false });
    await start(w);
    await expect.poll(() => statusText(w)).toBe('Vrix listening...');
    expect(w.calls('start_realtime_session')[0]!.args).toEqual({ token: 'session-token-1', audioSource: 'mic' });
    await new Promise((r) => setTimeout(r, 500));
    expect(w.calls('send_audio_chunk')).toEqual([]);
    expect(w.calls('plugin:event|emit').filter((c) => c.args.event === 'realtime:mic-level')).toEqual([]);
    expect(await w.page.evaluate(() => (window as unknown as { __streams: () => number }).__streams())).toBe(0);
  });

  it('elsewhere the page captures: at most 4 sends outstanding, levels emitted, a track end stops once', async () => {
    const { w } = await listen({
      platform: 'windows',
      storage: { 'vrix-app-settings': JSON.stringify({ audioSource: 'mic' }) },
      replies: { send_audio_chunk: { never: true } },
      clock: false,
    });
    await start(w);
    await expect.poll(() => statusText(w), { timeout: 10_000 }).toBe('Vrix listening...');
    await expect.poll(() => w.calls('send_audio_chunk').length, { timeout: 10_000 }).toBe(4);
    expect(await w.page.evaluate(() => (window as unknown as { __streams: () => number }).__streams())).toBe(1);
    await expect.poll(() => w.calls('plugin:event|emit').filter((c) => c.args.event === 'realtime:mic-level').length, { timeout: 10_000 }).toBeGreaterThan(6);
    expect(w.calls('send_audio_chunk')).toHaveLength(4);
    const chunk = w.calls('send_audio_chunk')[0]!.args.audioBase64 as string;
    expect(Buffer.from(chunk, 'base64').length % 2).toBe(0);
    // The fake device plays a periodic tone: some chunks carry it.
    const levels = w.calls('plugin:event|emit').filter((c) => c.args.event === 'realtime:mic-level').map((c) => c.args.payload as number);
    expect(levels.every((l) => l >= 0 && l <= 1)).toBe(true);
    await expect.poll(() => w.calls('plugin:event|emit').some((c) => c.args.event === 'realtime:mic-level' && (c.args.payload as number) > 0), { timeout: 10_000 }).toBe(true);
    // The device goes away: every track ends.
    await w.page.evaluate(() => (window as unknown as { __endTracks?: () => void }).__endTracks?.());
    await toast(w, 'Microphone capture stopped unexpectedly.').waitFor();
    await expect.poll(() => w.calls('stop_realtime_session').length).toBe(1);
    await expect.poll(() => statusText(w)).toBe('Ready');
    expect(await toast(w, 'Microphone capture stopped unexpectedly.').count()).toBe(1);
  });
});

describe('the audio test', () => {
  it('polls every 150 ms, ends at 15 s, and a start stops it first', async () => {
    const status = { active: true, received: true, detected: true, level: 0.3, failed: false };
    const { w } = await listen({ replies: { start_audio_check: { value: null }, audio_check_status: { value: status }, stop_audio_check: { value: null } } });
    const settings = w.page.getByRole('button', { name: 'Settings' });
    await settings.click();
    await w.page.getByRole('button', { name: 'Start the test' }).click();
    await expect.poll(() => w.calls('start_audio_check').length).toBe(1);
    const { id, source } = w.calls('start_audio_check')[0]!.args as { id: string; source: string };
    expect(source).toBe('system');
    await w.page.getByText('Waiting for sound…').waitFor();
    // Each poll is planned 150 ms after the previous one answered.
    for (let n = 1; n <= 10; n++) {
      await w.page.clock.runFor(149);
      expect(w.calls('audio_check_status')).toHaveLength(n - 1);
      await w.page.clock.runFor(1);
      await expect.poll(() => w.calls('audio_check_status').length).toBe(n);
    }
    expect(w.calls('audio_check_status').every((c) => c.args.id === id)).toBe(true);
    await w.page.getByText('Signal detected. You can start Listen.').waitFor();
    expect(await w.page.getByRole('meter', { name: 'Audio level' }).getAttribute('aria-valuenow')).toBe('30');
    // Page time 1.5 s; at 14.5 s the test still runs, at 15 s it stops itself.
    const pollsAt = () => w.calls('audio_check_status').length;
    for (let elapsed = 1_500; elapsed < 14_500; elapsed += 1_000) {
      const before = pollsAt();
      await w.page.clock.runFor(1_000);
      await expect.poll(pollsAt).toBeGreaterThan(before);
    }
    // Then poll by poll: the first one at or after 15 s ends the test.
    let at = 14_500;
    while (w.calls('stop_audio_check').length === 0 && at < 16_000) {
      const before = pollsAt();
      await w.page.clock.runFor(150);
      at += 150;
      await expect.poll(() => pollsAt() > before || w.calls('stop_audio_check').length > 0).toBe(true);
      if (at < 15_000) expect(w.calls('stop_audio_check')).toEqual([]);
    }
    expect(at).toBeGreaterThanOrEqual(15_000);
    expect(at).toBeLessThan(15_300);
    expect(w.calls('stop_audio_check')).toHaveLength(1);
    expect(w.calls('stop_audio_check')[0]!.args).toEqual({ id });
    const polls = w.calls('audio_check_status').length;
    await w.page.clock.runFor(1_000);
    expect(w.calls('audio_check_status').length).toBe(polls);
    // A second test, ended by a start.
    await w.page.getByRole('button', { name: 'Start the test' }).click();
    await expect.poll(() => w.calls('start_audio_check').length).toBe(2);
    await w.page.clock.runFor(300);
    await start(w);
    await expect.poll(() => w.calls('start_realtime_session').length).toBe(1);
    expect(w.calls('stop_audio_check')).toHaveLength(2);
    const stopAt = w.desktop.calls.findIndex((c) => c.command === 'stop_audio_check' && c.args.id === w.calls('start_audio_check')[1]!.args.id);
    const startAt = w.desktop.calls.findIndex((c) => c.command === 'start_realtime_session');
    expect(stopAt).toBeLessThan(startAt);
  });

  it('a stop pressed while the platform is still being asked cancels the test before it opens anything', async () => {
    const { w } = await listen({
      storage: { 'vrix-app-settings': JSON.stringify({ audioSource: 'mic' }) },
      replies: { get_platform: { value: 'linux', delay: 1_000 }, start_audio_check: { value: null }, audio_check_status: { value: { active: true, received: false, detected: false, level: 0, failed: false } }, stop_audio_check: { value: null } },
    });
    await w.page.getByRole('button', { name: 'Settings' }).click();
    await w.page.getByRole('button', { name: 'Start the test' }).click();
    await w.page.getByText('Opening audio source…').waitFor();
    await w.page.getByRole('button', { name: 'Stop test' }).click();
    await w.page.clock.runFor(2_000);
    await w.page.getByRole('button', { name: 'Start the test' }).waitFor();
    expect(w.calls('request_microphone_access')).toEqual([]);
    expect(w.calls('start_audio_check')).toEqual([]);
    expect(w.calls('audio_check_status')).toEqual([]);
    // The next press runs a test of its own.
    await w.page.getByRole('button', { name: 'Start the test' }).click();
    await expect.poll(() => w.calls('start_audio_check').map((c) => c.args.source)).toEqual(['mic']);
  });
});

describe('popovers', () => {
  it('Escape or a press outside closes the open one, and only one is ever open', async () => {
    const { w } = await listen();
    const settings = w.page.getByRole('button', { name: 'Settings', exact: true });
    const shown = () => w.page.locator('.listen-popover').count();
    const status = w.page.locator('.listen-status-control');

    // Escape: the status popover, then the session settings.
    await status.click();
    await w.page.locator('.listen-diagnostics').waitFor();
    await w.page.keyboard.press('Escape');
    await expect.poll(shown).toBe(0);
    await settings.click();
    await w.page.locator('.listen-settings').waitFor();
    await w.page.keyboard.press('Escape');
    await expect.poll(shown).toBe(0);

    // Never stacked: the status closes the settings, the settings close the status.
    await settings.click();
    await w.page.locator('.listen-settings').waitFor();
    await status.click();
    await w.page.locator('.listen-diagnostics').waitFor();
    expect(await shown()).toBe(1);
    await settings.click();
    await w.page.locator('.listen-settings').waitFor();
    expect(await shown()).toBe(1);
    await status.click();
    await w.page.locator('.listen-diagnostics').waitFor();
    expect(await shown()).toBe(1);

    // A press outside closes it; a press inside does not.
    await w.page.locator('.listen-diagnostics h2').click();
    expect(await shown()).toBe(1);
    await w.page.mouse.click(5, 200);
    await expect.poll(shown).toBe(0);
    // The button of an open popover closes it (its own press is inside, not outside).
    await settings.click();
    await w.page.locator('.listen-settings').waitFor();
    await settings.click();
    await expect.poll(shown).toBe(0);
  });
});
