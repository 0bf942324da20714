#!/usr/bin/env node
// The Ask window's first chunk of an answer, from the moment it reaches the page to the frame that
// paints it, beside its floor: the same text set into a bare element of a page in the same browser.
// The Ask window is the built page (ui/dist, `npm run build` first) at its own route, behind a native
// side that answers every command from a small table and never ends the stream by itself. Each round
// asks a fresh question in a freshly loaded window, waits for the stream command, then hands the page
// the first chunk right after a frame was painted (so both measurements start at the same point of the
// frame) and waits for the frame after which the text is on screen. Prints p50 and p95 over the rounds.
//
//   node bench/run-ask-bench.mjs [--json FILE] [--rounds N]   (VRIX_CHROMIUM overrides /usr/bin/chromium)
import { writeFile } from 'node:fs/promises';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { preview } from 'vite';

const option = (name) => {
  const at = process.argv.indexOf(name);
  return at > 0 ? process.argv[at + 1] : null;
};
const jsonFile = option('--json');
const rounds = Number(option('--rounds') ?? 20);
const FIRST_CHUNK = 'Sure. To reverse a list in Python without changing it, use a slice: ';

// The native side of an Ask window: the commands a typed question makes, the window commands of its
// label, and a flag once the page asked for the stream.
function shell() {
  const replies = {
    get_platform: 'linux',
    get_auth_state: { isAuthenticated: true, token: 'bench-token' },
    get_listen_context: null,
    get_recent_transcript: [],
    get_ask_document_context: '',
    get_conversations: [],
    persist_conversation_message: { id: 'c1', title: 'Bench', type: 'ask', createdAt: 1, updatedAt: 1, totalTokens: 0, noteIds: null, tags: null, pinned: false, messages: [] },
    has_notch: false,
    list_capture_monitors: [],
    screen_watch_status: { active: false, frames: [], manualFrame: null, error: null },
    take_pending_screen_analysis: false,
    'plugin:window|label': 'input',
    'plugin:window|is_visible': true,
    'plugin:window|is_focused': true,
    'plugin:window|scale_factor': 1,
    'plugin:window|inner_size': { width: 1200, height: 800 },
    'plugin:window|outer_size': { width: 1200, height: 800 },
    'plugin:window|outer_position': { x: 0, y: 0 },
    'plugin:app|version': '1.3.4',
  };
  const streams = new Set(['stream_chat', 'stream_claude_chat', 'stream_vision_chat']);
  window.__benchStreams = 0;
  window.webkit = {
    messageHandlers: {
      vrix: {
        postMessage: async (text) => {
          const { cmd } = JSON.parse(text);
          if (streams.has(cmd)) {
            window.__benchStreams += 1;
            return new Promise(() => {});
          }
          return JSON.stringify({ ok: true, value: cmd in replies ? replies[cmd] : null });
        },
      },
    },
  };
}

// In the page: waits for a painted frame, hands over the chunk with `put`, waits until `shown()` holds,
// then for the frame after it. Answers the milliseconds to the text being in the laid-out page and to
// that frame's paint.
async function measure({ text, bare }) {
  // A task queued from a frame's callback runs once that frame was painted.
  const afterPaint = () =>
    new Promise((resolve) =>
      requestAnimationFrame(() => {
        const c = new MessageChannel();
        c.port1.onmessage = () => resolve(performance.now());
        c.port2.postMessage(0);
      }),
    );
  let put;
  let shown;
  if (bare) {
    const element = document.createElement('div');
    document.body.append(element);
    put = () => {
      element.textContent = text;
    };
    shown = () => element.textContent === text;
  } else {
    const last = () => [...document.querySelectorAll('.chat-message.from-assistant')].at(-1);
    put = () => window.__vrix_bridge__.deliver({ event: 'text-chat-chunk', target: 'input', payload: text });
    shown = () => (last()?.textContent ?? '').includes(text.trim());
  }
  await afterPaint();
  const t0 = performance.now();
  put();
  if (!shown()) {
    await new Promise((resolve) => {
      const observer = new MutationObserver(() => {
        if (!shown()) return;
        observer.disconnect();
        resolve();
      });
      observer.observe(document.body, { childList: true, subtree: true, characterData: true });
    });
  }
  void document.body.offsetHeight;
  const laidOut = performance.now() - t0;
  const painted = (await afterPaint()) - t0;
  return { laidOut, painted };
}

function summary(values) {
  const s = [...values].sort((a, b) => a - b);
  const at = (p) => s[Math.min(s.length - 1, Math.floor(p * s.length))];
  return { p50: at(0.5), p95: at(0.95), n: s.length };
}

const root = join(dirname(fileURLToPath(import.meta.url)), '..');
const server = await preview({ root, logLevel: 'error', preview: { host: '127.0.0.1', port: 0, strictPort: false } });
const { port } = server.httpServer.address();
const origin = `http://127.0.0.1:${port}`;
const args = ['--headless', '--disable-gpu', '--no-first-run'];
if (process.getuid?.() === 0) args.push('--no-sandbox');
const browser = await chromium.launch({ executablePath: process.env.VRIX_CHROMIUM ?? '/usr/bin/chromium', args, headless: true });
const results = { ask: { laidOut: [], painted: [] }, bare: { laidOut: [], painted: [] } };
try {
  const context = await browser.newContext({ viewport: { width: 1200, height: 800 } });
  await context.addInitScript(() => localStorage.setItem('vrix-app-settings', JSON.stringify({ appLanguage: 'en' })));
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.addInitScript(shell);
  const bare = await context.newPage();
  await bare.goto(`${origin}/index.html`);
  for (let round = 0; round < rounds; round += 1) {
    await page.goto(`${origin}/#/input`, { waitUntil: 'load' });
    await page.waitForSelector('textarea[name="message"]');
    await page.fill('textarea[name="message"]', `How do I reverse a list? (${round})`);
    await page.press('textarea[name="message"]', 'Enter');
    await page.waitForFunction(() => window.__benchStreams === 1);
    await page.waitForSelector('.chat-message.from-assistant');
    const a = await page.evaluate(measure, { text: FIRST_CHUNK, bare: false });
    // The same text in a bare element, in the same browser and frame phase.
    await bare.bringToFront();
    const b = await bare.evaluate(measure, { text: FIRST_CHUNK, bare: true });
    await page.bringToFront();
    results.ask.laidOut.push(a.laidOut);
    results.ask.painted.push(a.painted);
    results.bare.laidOut.push(b.laidOut);
    results.bare.painted.push(b.painted);
  }
  if (errors.length) throw new Error(`the Ask window failed: ${errors.join('; ')}`);
} finally {
  await browser.close();
  await new Promise((done) => server.httpServer.close(done));
}

const r = {
  rounds,
  chunkCharacters: FIRST_CHUNK.length,
  painted: summary(results.ask.painted),
  laidOut: summary(results.ask.laidOut),
  barePainted: summary(results.bare.painted),
  bareLaidOut: summary(results.bare.laidOut),
  rawPainted: results.ask.painted,
  rawBarePainted: results.bare.painted,
};
if (jsonFile) await writeFile(jsonFile, JSON.stringify(r));
const ms = (v) => `${v.toFixed(2)} ms`;
console.log(`Ask window, first chunk (${r.chunkCharacters} characters), ${rounds} rounds:`);
console.log(`  reached the page -> painted:   p50 ${ms(r.painted.p50)}  p95 ${ms(r.painted.p95)}   bare element p50 ${ms(r.barePainted.p50)}  p95 ${ms(r.barePainted.p95)}`);
console.log(`  reached the page -> laid out:  p50 ${ms(r.laidOut.p50)}  p95 ${ms(r.laidOut.p95)}   bare element p50 ${ms(r.bareLaidOut.p50)}  p95 ${ms(r.bareLaidOut.p95)}`);
