// The spoken session in the built page against a realtime service of the test's own: what the page
// sends, when the microphone is heard, barge-in, the end, the time checks, reconnections, usage and
// where the client secret goes.
import { describe, expect, it } from 'vitest';
import { collectEvents, type ProductEvent } from '../support/notes';
import { openPractice, pauseClock, probes, SECRET, startLive, toStep2, voiceChunk, waitFor } from '../support/practice';

const appends = (rt: { frames(type: string, socket?: number): unknown[] }, socket?: number) => rt.frames('input_audio_buffer.append', socket).length;
const userTexts = (rt: { frames(type: string, socket?: number): Record<string, unknown>[] }, socket?: number) =>
  rt.frames('conversation.item.create', socket).map((f) => ((f.item as { content: { text: string }[] }).content[0]!.text));

describe('the spoken session', () => {
  it('opens with the session configuration, then asks the counterpart to speak first', async () => {
    const { w, rt } = await openPractice();
    await toStep2(w);
    await startLive(w, rt);
    await waitFor(() => rt.types().length >= 2);
    expect(rt.types().slice(0, 2)).toEqual(['session.update', 'response.create']);
    const session = rt.sent[0]![0]!.session as Record<string, unknown>;
    expect(session).toMatchObject({
      type: 'realtime',
      output_modalities: ['audio'],
      tool_choice: 'auto',
      tools: [{ type: 'function', name: 'end_interview', parameters: { type: 'object', properties: {}, required: [] } }],
      audio: {
        input: {
          format: { type: 'audio/pcm', rate: 24000 },
          turn_detection: { type: 'server_vad', threshold: 0.5, prefix_padding_ms: 300, silence_duration_ms: 1200, create_response: true, interrupt_response: true },
          transcription: { model: 'gpt-live-transcribe' },
        },
        output: { format: { type: 'audio/pcm', rate: 24000 }, voice: 'alloy' },
      },
    });
    expect(session.instructions).toBe(w.calls('start_practice_voice')[0]!.args.instructions);
    expect(String(session.instructions)).toContain('Role or objective: Data engineer');
    // The socket goes to the configured service with the model of the minted secret.
    const offered = await w.page.evaluate(() => (window as unknown as { __offered: { url: string; protocols: string[] }[] }).__offered);
    expect(offered).toEqual([{ url: 'wss://realtime.test/v1/realtime?model=gpt-realtime', protocols: ['realtime', `openai-insecure-api-key.${SECRET}`] }]);
  });

  it('without headphones hears nothing while the counterpart speaks, then again 700 ms after it has played', async () => {
    const { w, rt } = await openPractice({ clock: true });
    await toStep2(w);
    await startLive(w, rt);
    await pauseClock(w.page);
    const { chunks } = await probes(w.page);
    rt.send({ type: 'response.created' });
    rt.send({ type: 'response.output_audio.delta', delta: voiceChunk(60) });
    rt.send({ type: 'response.output_audio_transcript.done', transcript: 'Tell me about yourself.' });
    rt.send({ type: 'response.done', response: { usage: { total_tokens: 50 } } });
    // The voice has played (the pill says so) and the microphone kept delivering chunks.
    await w.page.locator('.practice-status-pill[data-phase=listening]').waitFor();
    await waitFor(async () => (await probes(w.page)).chunks >= chunks + 4);
    expect(appends(rt)).toBe(0);
    expect(rt.frames('input_audio_buffer.clear')).toHaveLength(1);
    await w.page.clock.runFor(690);
    const before = (await probes(w.page)).chunks;
    await waitFor(async () => (await probes(w.page)).chunks >= before + 3);
    expect(appends(rt)).toBe(0);
    await w.page.clock.runFor(20);
    await waitFor(() => appends(rt) >= 3);
    const audio = rt.frames('input_audio_buffer.append')[0]!.audio as string;
    expect(Buffer.from(audio, 'base64').length % 2).toBe(0);
  });

  it('with headphones hears the user over the counterpart, and the user cuts it short', async () => {
    const { w, rt } = await openPractice({ storage: { 'vrix.practice.headphones': 'true' } });
    await toStep2(w);
    expect(await w.page.getByText('Headphones on: you can interrupt the recruiter.').count()).toBe(1);
    await startLive(w, rt);
    rt.send({ type: 'response.created' });
    for (let i = 0; i < 20; i += 1) rt.send({ type: 'response.output_audio.delta', delta: voiceChunk(100) });
    await w.page.locator('.practice-status-pill[data-phase=speaking]').waitFor();
    await waitFor(() => appends(rt) >= 3);
    expect(rt.frames('input_audio_buffer.clear')).toHaveLength(0);
    const { stops } = await probes(w.page);
    rt.send({ type: 'input_audio_buffer.speech_started' });
    // What was still queued of the two seconds is stopped at once.
    await waitFor(async () => (await probes(w.page)).stops > stops);
    await w.page.locator('.practice-status-pill[data-phase=listening]').waitFor();
  });

  it('ends 900 ms after the goodbye once end_interview is called, and opens the review', async () => {
    const { w, rt } = await openPractice({ clock: true, replies: { practice_review: { error: 'x' } } });
    await toStep2(w);
    await startLive(w, rt);
    await pauseClock(w.page);
    rt.send({ type: 'response.created' });
    rt.send({ type: 'response.output_audio_transcript.delta', delta: 'Thank you, the practice is over. end_interview' });
    await w.page.getByTestId('practice-subtitle').getByText('Thank you, the practice is over.', { exact: true }).waitFor();
    rt.send({ type: 'response.output_audio_transcript.done', transcript: 'Thank you, the practice is over.' });
    rt.send({ type: 'response.output_item.done', item: { type: 'function_call', name: 'end_interview' } });
    rt.send({ type: 'response.done', response: { usage: { total_tokens: 80 } } });
    await expect.poll(() => w.calls('report_practice_voice_usage').map((c) => c.args)).toEqual([{ reservationId: 'res-1', totalTokens: 80 }]);
    await w.page.clock.runFor(890);
    expect(await w.page.locator('[data-view=live]').count()).toBe(1);
    await w.page.clock.runFor(20);
    await w.page.locator('[data-view=review]').waitFor();
    await waitFor(() => w.calls('report_practice_voice_usage').length === 2);
    expect(w.calls('report_practice_voice_usage')[1]!.args).toEqual({ reservationId: 'res-1', totalTokens: 80 });
  });

  it('sends the time checks at 18 and 20 minutes of a 20-minute session and ends it at 21', async () => {
    const { w, rt } = await openPractice({ clock: true });
    await toStep2(w);
    await startLive(w, rt);
    await pauseClock(w.page);
    // Jumps, as a machine waking from sleep would: each due timer fires once.
    const nearly = '[Time check] The time is nearly up. Ask your last question soon.';
    const up = '[Time check] Time is up. Conclude now: thank them, say the practice is over, then call end_interview silently (never say that name aloud).';
    await w.page.clock.fastForward(18 * 60_000 - 5_000);
    expect(userTexts(rt)).toEqual([]);
    await w.page.clock.fastForward(5_000);
    await waitFor(() => userTexts(rt).length === 1);
    expect(userTexts(rt)).toEqual([nearly]);
    await w.page.clock.fastForward(2 * 60_000);
    await waitFor(() => userTexts(rt).length === 2);
    expect(userTexts(rt)).toEqual([nearly, up]);
    expect(rt.types().filter((t) => t === 'response.create')).toHaveLength(1);
    expect(await w.page.getByTestId('practice-timer').textContent()).toMatch(/^Question 1 · 20:0\d \/ 20:00$/);
    await w.page.clock.fastForward(60_000);
    await w.page.locator('[data-view=review]').waitFor();
  });

  it('reconnects twice, after 1 s and 2 s, with the conversation so far, and a third loss fails', async () => {
    const ok = { value: { clientSecret: SECRET, reservationId: 'res-1', model: 'gpt-realtime' } };
    const { w, rt } = await openPractice({ clock: true, replies: { start_practice_voice: [ok, ok, { error: 'SERVICE_DOWN' }, { error: 'SERVICE_DOWN' }] } });
    await toStep2(w);
    await startLive(w, rt);
    rt.say('Why Acme?');
    await w.page.getByTestId('practice-subtitle').getByText('Why Acme?').waitFor();
    await pauseClock(w.page);

    // A drop, then a successful reconnection with the conversation so far.
    await rt.current.close();
    await w.page.getByText('Reconnecting…').waitFor();
    await w.page.clock.runFor(990);
    expect(w.calls('start_practice_voice')).toHaveLength(1);
    await w.page.clock.runFor(20);
    await waitFor(() => rt.sockets.length === 2);
    const resumed = String(w.calls('start_practice_voice')[1]!.args.instructions);
    expect(resumed).toContain('RESUMING');
    expect(resumed).toContain('<conversation_so_far>\nVrix: Why Acme?\n</conversation_so_far>');
    await waitFor(() => rt.types(1).includes('response.create'));
    expect(w.calls('report_practice_voice_usage').map((c) => c.args)).toEqual([{ reservationId: 'res-1', totalTokens: 100 }, { reservationId: 'res-1', totalTokens: 100 }]);

    // Dropped again: the two attempts that follow fail to start, so the session fails.
    await rt.current.close();
    await w.page.getByText('Reconnecting…').waitFor();
    await w.page.clock.runFor(1_010);
    await expect.poll(() => w.calls('start_practice_voice').length).toBe(3);
    await w.page.clock.runFor(1_990);
    expect(w.calls('start_practice_voice')).toHaveLength(3);
    await w.page.clock.runFor(20);
    await expect.poll(() => w.calls('start_practice_voice').length).toBe(4);
    await w.page.getByText('The voice session failed. Please try again.').waitFor();
    expect(await w.page.getByRole('button', { name: 'Try again' }).count()).toBe(1);
  });

  it('ends as the user when the window is hidden: usage reported, microphone released, nothing playing', async () => {
    const { w, rt } = await openPractice();
    await toStep2(w);
    await startLive(w, rt);
    rt.send({ type: 'response.created' });
    for (let i = 0; i < 10; i += 1) rt.send({ type: 'response.output_audio.delta', delta: voiceChunk(200) });
    rt.send({ type: 'response.done', response: { usage: { total_tokens: 30 } } });
    await expect.poll(() => w.calls('report_practice_voice_usage').length).toBe(1);
    const { stops } = await probes(w.page);
    await w.fire('window-visibility-changed', { window: 'practice', visible: false });
    await w.page.locator('[data-view=review]').waitFor();
    await waitFor(async () => (await probes(w.page)).stops > stops);
    await expect.poll(() => w.calls('report_practice_voice_usage').length).toBe(2);
    expect(rt.sockets).toHaveLength(1);
    // The microphone's chunks stop coming.
    const after = (await probes(w.page)).chunks;
    await w.page.evaluate(() => new Promise((r) => setTimeout(r, 300)));
    expect((await probes(w.page)).chunks - after).toBeLessThanOrEqual(1);
  });

  it.each([
    ['a refused microphone', { request_microphone_access: { value: false } }, 'Microphone access is needed. Allow it in System Settings, then retry.'],
    ['a refused start', { start_practice_voice: { error: 'practice_invalid_instructions' } }, 'The voice session failed. Please try again.'],
    ['no session token', { get_auth_state: { value: { isAuthenticated: false, token: null } } }, 'The voice session failed. Please try again.'],
  ])('%s shows its line on the form', async (_, replies, line) => {
    const { w } = await openPractice({ replies });
    await toStep2(w);
    await w.page.getByRole('button', { name: 'Start' }).click();
    await w.page.getByText(line).waitFor();
    await w.page.locator('[data-step="2"]').waitFor();
  });

  it('ignores frames that are not JSON, unknown events and stray audio', async () => {
    const { w, rt } = await openPractice();
    await toStep2(w);
    await startLive(w, rt);
    rt.current.send('not json {');
    rt.send({ type: 'mystery.event', delta: 'x' });
    rt.send({ type: 'response.output_audio.delta', delta: '%%%not base64' });
    rt.send({ type: 'response.output_audio.delta' });
    rt.say('Still here?');
    await w.page.getByTestId('practice-subtitle').getByText('Still here?').waitFor();
    expect(w.errors).toEqual([]);
  });

  it('keeps the client secret out of the page: only the socket sub-protocol carries it', async () => {
    const { w, rt } = await openPractice();
    await toStep2(w);
    await startLive(w, rt);
    rt.say('Why Acme?');
    await w.page.getByTestId('practice-subtitle').getByText('Why Acme?').waitFor();
    await w.page.getByRole('button', { name: 'Finish and review' }).click();
    await w.page.locator('[data-view=review]').waitFor();
    const page = await w.page.evaluate(() => ({
      html: document.documentElement.outerHTML,
      storage: JSON.stringify({ ...localStorage }) + JSON.stringify({ ...sessionStorage }),
    }));
    expect(page.html).not.toContain(SECRET);
    expect(page.storage).not.toContain(SECRET);
    expect(w.console.filter((l) => l.includes(SECRET))).toEqual([]);
    const outgoing = w.calls().filter((c) => c.command !== 'start_practice_voice');
    expect(JSON.stringify(outgoing)).not.toContain(SECRET);
    expect(JSON.stringify(rt.sent)).not.toContain(SECRET);
  });
});

// The events the spoken session itself sends (the set-up and the review send others).
const SESSION_EVENTS = new Set(['practice.avatar', 'practice.session_ended', 'practice.session_usage', 'practice.session_failed']);
const practiceEvents = (events: ProductEvent[]) => events.filter((e) => SESSION_EVENTS.has(e.event));

describe('the analytics of a session', () => {
  it('an ended session sends who ended it, its questions, answers and length, then its usage and cost', async () => {
    const events: ProductEvent[] = [];
    const { w, rt } = await openPractice({ clock: true, beforeLoad: (page) => collectEvents(page, events) });
    await toStep2(w);
    // The page's time stands still from here, so the session lasts exactly what the test moves.
    await pauseClock(w.page);
    await startLive(w, rt);
    rt.say('Why Acme?');
    rt.send({
      type: 'response.done',
      response: {
        usage: {
          total_tokens: 1500,
          input_token_details: { text_tokens: 400, audio_tokens: 600, cached_tokens: 300, cached_tokens_details: { text_tokens: 100, audio_tokens: 200 } },
          output_token_details: { text_tokens: 100, audio_tokens: 400 },
        },
      },
    });
    await rt.userSays(w.page, 'Because of the rockets.', 60_000);
    await w.page.clock.fastForward(30_000);
    await w.page.getByRole('button', { name: 'Finish and review' }).click();
    await w.page.locator('[data-view=review]').waitFor();
    await expect.poll(() => practiceEvents(events).map((e) => e.event)).toEqual(['practice.avatar', 'practice.session_ended', 'practice.session_usage']);
    const [avatar, ended, usage] = practiceEvents(events);
    // Chromium here draws WebGL in software: the logo stands in.
    expect(avatar!.properties).toEqual({ mode: 'logo', reason: 'software' });
    expect(ended!.properties).toEqual({ endedBy: 'user', questions: 1, answers: 1, durationSec: 90 });
    // 100 tokens of the spoken question, then 1,500 with their details; 90 s of transcription at
    // $0.017 a minute, and the tokens at their prices per million.
    expect(usage!.properties).toEqual({
      durationSec: 90,
      responses: 2,
      usageTotal: 1600,
      inputTxt: 400,
      inputAudio: 600,
      cachedTxt: 100,
      cachedAudio: 200,
      outputTxt: 100,
      outputAudio: 400,
      estimatedTranscribeUsd: 0.0255,
      estimatedUsd: 0.038,
    });
  });

  it.each([
    ['a refused microphone', { request_microphone_access: { value: false } }, 'practice_mic_denied'],
    ['a service error', { start_practice_voice: { error: 'practice_invalid_instructions' } }, 'other'],
  ])('%s sends the failure with its reason', async (_, replies, reason) => {
    const events: ProductEvent[] = [];
    const { w } = await openPractice({ replies, beforeLoad: (page) => collectEvents(page, events) });
    await toStep2(w);
    await w.page.getByRole('button', { name: 'Start' }).click();
    await expect.poll(() => events.filter((e) => e.event === 'practice.session_failed').map((e) => e.properties)).toEqual([{ reason, durationSec: 0, reconnects: 0 }]);
    // Nothing was used, so no usage is reported.
    expect(events.filter((e) => e.event === 'practice.session_usage')).toEqual([]);
  });
});
