// Pages in headless Chromium with a fake native shell: every command answered from a reply table,
// the window commands answered as a window of its label, native events fired by the test, and the
// pages' own emits relayed to the pages of their desktop as the native event bus does. One desktop is
// one browser context: its windows share local storage and broadcast channels.
import { chromium, type Browser, type BrowserContext, type Page } from 'playwright-core';
import { afterAll, afterEach, inject } from 'vitest';

const CHROMIUM = process.env.VRIX_CHROMIUM ?? '/usr/bin/chromium';

// One reply: a value, a rejection text, either after a delay (page time, so `page.clock` drives it),
// or no answer ever. A list is used in order, its last entry repeating.
export type Reply =
  | { value: unknown; delay?: number }
  | { error: string; delay?: number }
  | { never: true };
export type Replies = Record<string, Reply | Reply[]>;

export interface Call {
  window: string;
  command: string;
  args: Record<string, unknown>;
}

export interface DesktopOptions {
  storage?: Record<string, string>;
  colorScheme?: 'light' | 'dark';
  deviceScaleFactor?: number;
}

export interface WindowOptions extends DesktopOptions {
  route?: string; // "" or undefined: the main window
  label?: string;
  replies?: Replies;
  // Installs page.clock before the page loads; its time flows as real time until a test pauses it (pauseAt).
  clock?: boolean;
  // Runs before the page loads (routes, probes).
  beforeLoad?: (page: Page) => Promise<void>;
  // Waits for the bridge of the entry module (off when the module is replaced).
  waitForBridge?: boolean;
  desktop?: Desktop;
}

let browser: Promise<Browser> | undefined;
const desktops: Desktop[] = [];

function launch(): Promise<Browser> {
  if (!browser) {
    const args = ['--headless', '--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run'];
    // A fake microphone (a tone) without a permission prompt, and audio that may start without a gesture.
    args.push('--use-fake-device-for-media-stream', '--use-fake-ui-for-media-stream', '--autoplay-policy=no-user-gesture-required');
    if (process.getuid?.() === 0) args.push('--no-sandbox');
    browser = chromium.launch({ executablePath: CHROMIUM, args, headless: true });
  }
  return browser;
}

afterEach(async () => {
  const open = desktops.splice(0);
  const stray = open.flatMap((d) => d.strayRequests);
  await Promise.all(open.map((d) => d.close()));
  if (stray.length) throw new Error(`the pages asked for other origins than the preview's: ${stray.join(', ')}`);
});

afterAll(async () => {
  if (browser) await (await browser).close();
  browser = undefined;
});

// The fake shell, installed before any page script runs. It asks the test runner for each reply.
function fakeShell(label: string) {
  type Envelope = { ok: boolean; value?: unknown; error?: unknown };
  type Ask = (label: string, command: string, args: unknown) => Promise<{ reply: unknown; local?: boolean }>;
  const w = window as unknown as { __vrixAsk: Ask; webkit?: unknown };
  const later = (ms: number) => new Promise((r) => setTimeout(r, ms));
  w.webkit = {
    messageHandlers: {
      vrix: {
        postMessage: async (text: string): Promise<string> => {
          const m = JSON.parse(text) as { cmd: string; args: Record<string, unknown> };
          const { reply } = await w.__vrixAsk(label, m.cmd, m.args ?? {});
          const r = reply as { value?: unknown; error?: string; delay?: number; never?: boolean };
          if (r.never) return new Promise<string>(() => {});
          if (r.delay) await later(r.delay);
          const envelope: Envelope = 'error' in r ? { ok: false, error: r.error } : { ok: true, value: r.value ?? null };
          return JSON.stringify(envelope);
        },
      },
    },
  };
}

export class Desktop {
  readonly calls: Call[] = [];
  readonly strayRequests: string[] = [];
  readonly windows: Window[] = [];
  private seeded = false;

  constructor(
    readonly context: BrowserContext,
    readonly origin: string,
    private readonly options: DesktopOptions,
  ) {}

  static async open(options: DesktopOptions = {}): Promise<Desktop> {
    const origin = inject('pagesOrigin');
    const context = await (
      await launch()
    ).newContext({ colorScheme: options.colorScheme ?? 'light', deviceScaleFactor: options.deviceScaleFactor ?? 1 });
    const desktop = new Desktop(context, origin, options);
    desktops.push(desktop);
    await context.route('**/*', (route) => {
      const url = route.request().url();
      if (url.startsWith(`${origin}/`) || url === origin) return route.fallback();
      if (url.startsWith('data:') || url.startsWith('blob:')) return route.fallback();
      desktop.strayRequests.push(url);
      return route.abort();
    });
    await context.route(`${origin}/__harness_seed`, (route) => route.fulfill({ contentType: 'text/html', body: '<!doctype html><title>seed</title>' }));
    await context.exposeBinding('__vrixAsk', (source, label: string, command: string, args: Record<string, unknown>) =>
      desktop.answer(source.page, label, command, args),
    );
    return desktop;
  }

  // Local storage before the first window opens.
  private async seed(): Promise<void> {
    if (this.seeded) return;
    this.seeded = true;
    const entries = this.options.storage ?? {};
    if (Object.keys(entries).length === 0) return;
    const page = await this.context.newPage();
    await page.goto(`${this.origin}/__harness_seed`);
    await page.evaluate((e) => {
      for (const [k, v] of Object.entries(e)) localStorage.setItem(k, v);
    }, entries);
    await page.close();
  }

  async openWindow(options: WindowOptions = {}): Promise<Window> {
    await this.seed();
    const label = options.label ?? (options.route ? options.route.replace(/^\//, '').split('/')[0]! : 'main');
    const page = await this.context.newPage();
    const win = new Window(this, page, label, options.replies ?? {});
    this.windows.push(win);
    page.on('pageerror', (e) => win.errors.push(e.message));
    page.on('console', (m) => win.console.push(`${m.type()}: ${m.text()}`));
    await page.addInitScript(fakeShell, label);
    if (options.clock) await page.clock.install({ time: new Date('2026-01-05T09:00:00Z') });
    if (options.beforeLoad) await options.beforeLoad(page);
    await page.goto(options.route ? `${this.origin}/#/${options.route}` : `${this.origin}/index.html`, { waitUntil: 'load' });
    if (options.waitForBridge !== false) await page.waitForFunction(() => typeof (window as { __vrix_bridge__?: unknown }).__vrix_bridge__ === 'object');
    return win;
  }

  // Native code sending an event: to every window, or to the windows of one label.
  async fire(event: string, payload: unknown = null, target?: string): Promise<void> {
    await Promise.all(
      this.windows.filter((w) => !w.page.isClosed() && (target === undefined || w.label === target)).map((w) => w.deliver(event, payload, target ?? null)),
    );
  }

  private async answer(page: Page, label: string, command: string, args: Record<string, unknown>): Promise<{ reply: unknown }> {
    this.calls.push({ window: label, command, args });
    const win = this.windows.find((w) => w.page === page);
    if (command === 'plugin:event|emit') {
      const target = typeof args.target === 'string' ? args.target : undefined;
      // As the event bus does: after the answer, to every window of the label (the sender's included).
      setTimeout(() => void this.fire(String(args.event), args.payload ?? null, target).catch(() => {}), 0);
      return { reply: { value: null } };
    }
    // A test's own reply for a shell command (the file-open dialog's choice, say) comes first.
    if (win?.answers(command)) return { reply: win.next(command) };
    const windowReply = windowCommand(label, command, args, this.options.deviceScaleFactor ?? 1);
    if (windowReply) return { reply: windowReply };
    return { reply: win ? win.next(command) : { error: `Command ${command} not found` } };
  }

  async close(): Promise<void> {
    await this.context.close().catch(() => {});
  }
}

// The shell's window commands, answered as a 1200 x 800 window of `label` would.
function windowCommand(label: string, command: string, args: Record<string, unknown>, scale: number): Reply | null {
  if (!command.startsWith('plugin:')) return null;
  const [, name] = command.split('|');
  switch (command.split('|')[0]) {
    case 'plugin:window':
      switch (name) {
        case 'label':
          return { value: label };
        case 'is_visible':
        case 'is_focused':
          return { value: true };
        case 'scale_factor':
          return { value: scale };
        case 'inner_size':
        case 'outer_size':
          return { value: { width: 1200 * scale, height: 800 * scale } };
        case 'outer_position':
          return { value: { x: 0, y: 0 } };
        case 'current_monitor':
        case 'primary_monitor':
          return { value: { name: 'Test', position: { x: 0, y: 0 }, size: { width: 1920 * scale, height: 1080 * scale }, scaleFactor: scale } };
        case 'close':
          return { error: `Command ${command} not allowed by the page permissions` };
        default:
          return { value: null };
      }
    case 'plugin:app':
      return { value: name === 'version' ? '1.3.4' : 'Vrix' };
    case 'plugin:process':
    case 'plugin:dialog':
      return { value: null };
    default:
      return { error: `Command ${command} not allowed by the page permissions` };
  }
  void args;
}

export class Window {
  readonly errors: string[] = [];
  readonly console: string[] = [];
  private readonly used = new Map<string, number>();

  constructor(
    readonly desktop: Desktop,
    readonly page: Page,
    readonly label: string,
    private replies: Replies,
  ) {}

  // The calls this window made, in order (kept across reloads).
  calls(command?: string): Call[] {
    return this.desktop.calls.filter((c) => c.window === this.label && (command === undefined || c.command === command));
  }

  reply(command: string, reply: Reply | Reply[]): void {
    this.replies = { ...this.replies, [command]: reply };
    this.used.delete(command);
  }

  answers(command: string): boolean {
    return Object.hasOwn(this.replies, command);
  }

  next(command: string): Reply {
    const r = this.replies[command];
    if (r === undefined) return { error: `Command ${command} not found` };
    if (!Array.isArray(r)) return r;
    const i = this.used.get(command) ?? 0;
    this.used.set(command, i + 1);
    return r[Math.min(i, r.length - 1)]!;
  }

  async deliver(event: string, payload: unknown, target: string | null): Promise<void> {
    await this.page.evaluate(
      (m) => (window as unknown as { __vrix_bridge__?: { deliver(m: unknown): void } }).__vrix_bridge__?.deliver(m),
      { event, target, payload },
    );
  }

  // Native events to this window's label.
  fire(event: string, payload: unknown = null): Promise<void> {
    return this.desktop.fire(event, payload, this.label);
  }
}

// A window on a desktop of its own, unless one is given.
// Clipboard writes, kept for the test to read (a page's init script: `page.addInitScript(recordClipboard)`).
export function recordClipboard() {
  const written: string[] = [];
  (window as unknown as { __clipboard: string[] }).__clipboard = written;
  Object.defineProperty(navigator, 'clipboard', { value: { writeText: async (t: string) => void written.push(t), readText: async () => written.at(-1) ?? '' }, configurable: true });
}

// What the page wrote to the clipboard set up by `recordClipboard`.
export const clipboardOf = (w: Window) => w.page.evaluate(() => (window as unknown as { __clipboard: string[] }).__clipboard);

export async function openWindow(options: WindowOptions = {}): Promise<Window> {
  const desktop = options.desktop ?? (await Desktop.open(options));
  return desktop.openWindow(options);
}
