// The Practice window in the built page, with a realtime service of the test's own: the page's
// WebSocket is routed to `FakeRealtime`, which records what the page sends and sends the events
// the test scripts.
import type { Page, WebSocketRoute } from 'playwright-core';
import { openWindow, type Replies, type Window } from './harness';

export const REALTIME_ORIGIN = 'wss://realtime.test';
export const SECRET = 'ek_test_secret_4f9a';

export const PRACTICE_REPLIES: Replies = {
  cleanup_old_notes: { value: 0 },
  save_settings: { value: null },
  get_listen_context: { value: null },
  get_ask_document_context: { value: '' },
  get_auth_state: { value: { isAuthenticated: true, token: 'tok' } },
  request_microphone_access: { value: true },
  start_practice_voice: { value: { clientSecret: SECRET, reservationId: 'res-1', model: 'gpt-realtime' } },
  report_practice_voice_usage: { value: null },
  research_company: { value: { contextText: 'Acme builds rockets.', sources: [] } },
  close_practice_window: { value: null },
  create_note: { value: { id: 'n1' } },
};

export class FakeRealtime {
  readonly sockets: WebSocketRoute[] = [];
  readonly sent: Record<string, unknown>[][] = [];

  async install(page: Page): Promise<void> {
    await page.addInitScript((origin) => {
      (window as unknown as { __vrix_settings__: unknown }).__vrix_settings__ = Object.freeze({ realtimeOrigin: origin });
      // How many microphone chunks the capture delivered, and how many sounds were stopped early.
      const probe = window as unknown as { __chunks: number; __stops: number };
      probe.__chunks = 0;
      probe.__stops = 0;
      const Worklet = window.AudioWorkletNode;
      if (Worklet) {
        window.AudioWorkletNode = class extends Worklet {
          constructor(...args: ConstructorParameters<typeof AudioWorkletNode>) {
            super(...args);
            this.port.addEventListener('message', (e: MessageEvent<{ type?: string }>) => {
              if (e.data?.type === 'chunk') probe.__chunks += 1;
            });
          }
        } as typeof AudioWorkletNode;
      }
      const stop = AudioBufferSourceNode.prototype.stop;
      AudioBufferSourceNode.prototype.stop = function (this: AudioBufferSourceNode, when?: number) {
        probe.__stops += 1;
        return stop.call(this, when);
      };
    }, REALTIME_ORIGIN);
    await page.routeWebSocket(/^wss:\/\/realtime\.test\//, (ws) => {
      const log: Record<string, unknown>[] = [];
      this.sockets.push(ws);
      this.sent.push(log);
      ws.onMessage((m) => {
        try {
          log.push(JSON.parse(String(m)) as Record<string, unknown>);
        } catch {
          log.push({ type: '<unparsed>' });
        }
      });
    });
  }

  // The page's sends of one type on a socket (the last one by default).
  frames(type: string, socket = this.sent.length - 1): Record<string, unknown>[] {
    return (this.sent[socket] ?? []).filter((m) => m.type === type);
  }

  get current(): WebSocketRoute {
    return this.sockets[this.sockets.length - 1]!;
  }

  types(socket = this.sent.length - 1): string[] {
    return (this.sent[socket] ?? []).map((m) => String(m.type));
  }

  send(event: Record<string, unknown>, socket = this.current): void {
    socket.send(JSON.stringify(event));
  }

  // One counterpart turn: its words, then the end of the response.
  say(text: string, tokens = 100): void {
    this.send({ type: 'response.created' });
    this.send({ type: 'response.output_audio_transcript.delta', delta: text });
    this.send({ type: 'response.output_audio_transcript.done', transcript: text });
    this.send({ type: 'response.done', response: { usage: { total_tokens: tokens } } });
  }

  // One answer of `ms` on the page's clock (the window must be opened with `clock`).
  async userSays(page: Page, text: string, ms = 30_000): Promise<void> {
    this.send({ type: 'input_audio_buffer.speech_started' });
    await page.locator('.practice-status-pill[data-phase=listening]').waitFor();
    await page.clock.fastForward(ms);
    this.send({ type: 'input_audio_buffer.speech_stopped' });
    await page.locator('.practice-status-pill[data-phase=thinking]').waitFor();
    this.send({ type: 'conversation.item.input_audio_transcription.completed', transcript: text });
    await page.locator('.practice-user-caption').getByText(text).waitFor();
  }
}

export interface PracticeOptions {
  replies?: Replies;
  storage?: Record<string, string>;
  clock?: boolean;
  colorScheme?: 'light' | 'dark';
  beforeLoad?: (page: Page) => Promise<void>;
}

export async function openPractice(options: PracticeOptions = {}): Promise<{ w: Window; rt: FakeRealtime }> {
  const rt = new FakeRealtime();
  const w = await openWindow({
    route: 'practice',
    replies: { ...PRACTICE_REPLIES, ...options.replies },
    storage: { 'vrix-app-settings': JSON.stringify({ appLanguage: 'en' }), ...options.storage },
    clock: options.clock,
    colorScheme: options.colorScheme,
    beforeLoad: async (page) => {
      await rt.install(page);
      if (options.beforeLoad) await options.beforeLoad(page);
    },
  });
  await w.page.locator('[data-screen=practice]').waitFor();
  // What the page offers as sub-protocols, recorded around the routed WebSocket (which the router
  // put in place as the page loaded).
  await w.page.evaluate(() => {
    const Routed = window.WebSocket;
    const offered: unknown[] = [];
    (window as unknown as { __offered: unknown[] }).__offered = offered;
    window.WebSocket = class extends Routed {
      constructor(url: string | URL, protocols?: string | string[]) {
        offered.push({ url: String(url), protocols });
        super(url, protocols);
      }
    } as typeof WebSocket;
  });
  return { w, rt };
}

// Step 1 filled for an interview at a company, then on to step 2.
export async function fillInterview(w: Window, company = 'Acme', role = 'Data engineer'): Promise<void> {
  await w.page.locator('input[name=company]').fill(company);
  await w.page.locator('input[name=role]').fill(role);
}

export async function toStep2(w: Window): Promise<void> {
  await fillInterview(w);
  await w.page.getByRole('button', { name: 'Continue' }).click();
  await w.page.locator('[data-step="2"]').waitFor();
}

// From step 2: Start, until the page's socket is open and the session is live.
export async function startLive(w: Window, rt: FakeRealtime): Promise<void> {
  const before = rt.sockets.length;
  await w.page.getByRole('button', { name: /^(Start|Try again)$/ }).click();
  await waitFor(() => rt.sockets.length > before);
  await w.page.locator('[data-view=live]').waitFor();
}

export async function waitFor(condition: () => boolean | Promise<boolean>, timeoutMs = 15_000): Promise<void> {
  const end = Date.now() + timeoutMs;
  while (!(await condition())) {
    if (Date.now() > end) throw new Error('condition not met in time');
    await new Promise((r) => setTimeout(r, 20));
  }
}

export const probes = (page: Page) =>
  page.evaluate(() => {
    const p = window as unknown as { __chunks: number; __stops: number };
    return { chunks: p.__chunks, stops: p.__stops };
  });

// Stops the page's clock where it is now (its timers then move only with runFor).
export async function pauseClock(page: Page): Promise<number> {
  for (let attempt = 0; ; attempt += 1) {
    const at = (await page.evaluate(() => Date.now())) + 200;
    try {
      await page.clock.pauseAt(new Date(at));
      return at;
    } catch (e) {
      // The page's time moved past the target meanwhile (a busy machine): aim again.
      if (attempt >= 5) throw e;
    }
  }
}

// 50 ms of a tone, as the service sends the counterpart's voice.
export function voiceChunk(ms = 50): string {
  const samples = Math.round((24_000 * ms) / 1000);
  const bytes = Buffer.alloc(samples * 2);
  for (let i = 0; i < samples; i += 1) bytes.writeInt16LE(Math.round(8000 * Math.sin(i / 5)), i * 2);
  return bytes.toString('base64');
}
