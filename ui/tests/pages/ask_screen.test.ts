// Questions about the screen in the Ask window against a fake native side: the display rules, the
// request of a screen question, a capture cancelled by hiding the window, the shortcut's pending
// request, the permission toast and a failing status poll.
import { describe, expect, it } from 'vitest';
import { openWindow, type Replies, type Window } from '../support/harness';

const monitor = (id: number) => ({ id, name: `Screen ${id}`, width: 1920, height: 1080, primary: id === 1 });
const IMAGE = 'data:image/jpeg;base64,/9j/AAAA';
const PROMPT = 'Analyze this screen. If it contains a question or task, answer or solve it directly. Choose a useful format. For code, use the programming language already asked for in this conversation, otherwise the one of the code or exercise on screen.';

const base = (monitors: unknown[]): Replies => ({
  save_settings: { value: null },
  get_platform: { value: 'linux' },
  get_auth_state: { value: { isAuthenticated: true, token: 'session-token-1' } },
  get_listen_context: { value: null },
  get_recent_transcript: { value: [] },
  get_ask_document_context: { value: '' },
  get_conversations: { value: [] },
  persist_conversation_message: { value: { id: 'c1', title: 't', type: 'ask', createdAt: 1, updatedAt: 1, totalTokens: 0, noteIds: null, tags: null, pinned: false, messages: [] } },
  stream_chat: { never: true },
  stream_vision_chat: { never: true },
  update_listen_context: { value: null },
  has_notch: { value: false },
  list_capture_monitors: { value: monitors },
  get_permissions_status: { value: { screen: 'granted', accessibility: 'granted', platform: 'linux' } },
  request_screen_capture_access: { value: true },
  open_settings_pane: { value: null },
  capture_chat_frame: { value: { id: 'f1', capturedAt: Date.parse('2026-01-05T09:00:05Z') } },
  screen_watch_image: { value: IMAGE },
  start_screen_watch: { value: null },
  stop_screen_watch: { value: null },
  screen_watch_status: { value: { active: false, frames: [], manualFrame: null, error: null } },
  take_pending_screen_analysis: { value: false },
});

async function ask(monitors: unknown[], replies: Replies = {}): Promise<Window> {
  const w = await openWindow({
    route: 'input',
    clock: true,
    storage: { 'vrix-app-settings': JSON.stringify({ appLanguage: 'en', notchNotificationMode: 'inApp' }) },
    replies: { ...base(monitors), ...replies },
  });
  await w.page.waitForSelector('textarea[name="message"]');
  return w;
}

const analyze = (w: Window) => w.page.getByRole('button', { name: 'Analyze screen', exact: true }).click();

describe('the display rules', () => {
  it.each([
    ['no display: the native answer decides', [], 'none'],
    ['one display, chosen by itself', [monitor(7)], 'capture'],
    ['two displays and none chosen', [monitor(1), monitor(2)], 'choose'],
  ] as const)('%s', async (_name, monitors, outcome) => {
    const w = await ask([...monitors], outcome === 'none' ? { capture_chat_frame: { error: 'No display to capture' } } : {});
    await analyze(w);
    if (outcome === 'capture') {
      await expect.poll(() => w.calls('stream_vision_chat').length).toBe(1);
      expect(w.calls('capture_chat_frame')[0]!.args).toEqual({ monitorId: 7, maxAgeMs: 1500 });
      return;
    }
    if (outcome === 'none') {
      await expect.poll(() => w.page.locator('.vrix-toast-message').allTextContents()).toContain('Screen unavailable. Check screen-recording permission or choose a recent capture and retry.');
      expect(w.calls('capture_chat_frame')[0]!.args).toEqual({ maxAgeMs: 1500 });
      expect(w.calls('stream_vision_chat')).toHaveLength(0);
      return;
    }
    if (outcome === 'choose') {
      await expect.poll(() => w.page.locator('.vrix-toast-message').allTextContents()).toContain('Choose a screen first.');
      expect(await w.page.locator('.screen-picker').getAttribute('class')).toContain('is-pulsing');
      await w.page.clock.runFor(3_800);
      await expect.poll(() => w.page.locator('.screen-picker').getAttribute('class')).not.toContain('is-pulsing');
    }
    expect(w.calls('capture_chat_frame')).toHaveLength(0);
    expect(w.calls('stream_vision_chat')).toHaveLength(0);
    expect(await w.page.locator('.chat-message').count()).toBe(0);
  });

  it('a chosen display that disappears shows as disconnected and asks for a choice again', async () => {
    const w = await ask([monitor(1), monitor(2)]);
    await expect.poll(() => w.calls('list_capture_monitors').length).toBe(1);
    w.reply('list_capture_monitors', { value: [monitor(1), monitor(3)] });
    await w.page.selectOption('.screen-picker', '2');
    await expect.poll(() => w.page.inputValue('.screen-picker')).toBe('2');
    await analyze(w);
    await expect.poll(() => w.page.locator('.vrix-toast-message').allTextContents()).toContain('Choose a screen first.');
    expect(w.calls('capture_chat_frame')).toHaveLength(0);
    expect(await w.page.locator('.screen-picker option').allTextContents()).toEqual(['Screen to analyze', '1. Screen 1 · 1920×1080', '2. Screen 3 · 1920×1080']);
  });
});

describe('a screen question', () => {
  it('sends the capture with the question to the vision command, then keeps following the screen', async () => {
    const w = await ask([monitor(1)]);
    await w.page.fill('textarea[name="message"]', 'What is this error?');
    await analyze(w);
    await expect.poll(() => w.calls('stream_vision_chat').length).toBe(1);
    const args = w.calls('stream_vision_chat')[0]!.args as Record<string, unknown> & { messages: { role: string; content: string }[] };
    expect(args).toMatchObject({ prompt: PROMPT, imageData: IMAGE, token: 'session-token-1', maxTokens: 3000, capturedAt: Date.parse('2026-01-05T09:00:05Z') });
    expect(args.messages.at(-1)!.content).toMatch(new RegExp(`^${PROMPT.replace(/[.()]/g, '\\$&')}\\n\\[Screen capture: .+\\]$`));
    expect(w.calls('start_screen_watch')[0]!.args).toEqual({ monitorId: 1 });
    // The typed text was left in the field; the reply becomes the listen context's screen context.
    await w.fire('text-chat-chunk', 'The error is a missing import.');
    await w.fire('text-chat-end', { success: true, usage: { total_tokens: 9 }, model: 'gpt-4o' });
    await expect.poll(() => w.calls('update_listen_context').map((c) => c.args)).toEqual([{ context: { screenContext: 'The error is a missing import.' } }]);
    // Now in screen mode: the next typed question is a screen question too, and the model selector is hidden.
    expect(await w.page.locator('.ask-model-selector').count()).toBe(0);
    await w.page.fill('textarea[name="message"]', 'And this one?');
    await w.page.press('textarea[name="message"]', 'Enter');
    await expect.poll(() => w.calls('stream_vision_chat').length).toBe(2);
    expect(w.calls('stream_chat')).toHaveLength(0);
    expect(w.calls('stream_vision_chat')[1]!.args).toMatchObject({ prompt: 'And this one?' });
  });

  it('hiding the window during the capture sends nothing and puts the question back', async () => {
    const w = await ask([monitor(1)], { capture_chat_frame: { value: { id: 'f1', capturedAt: 1 }, delay: 1_500 } });
    await w.page.fill('textarea[name="message"]', 'Look at this');
    await w.page.press('textarea[name="message"]', 'Enter');
    // Not in screen mode yet: a typed question is a text question; ask a forced one instead.
    await expect.poll(() => w.calls('stream_chat').length).toBe(1);
    await w.fire('text-chat-end', { success: true, usage: null, model: 'm' });
    await w.page.fill('textarea[name="message"]', 'Look at this');
    await analyze(w);
    await expect.poll(() => w.calls('capture_chat_frame').length).toBe(1);
    await expect.poll(() => w.page.locator('.chat-message').last().textContent()).toContain('Capturing screen…');
    await w.fire('window-visibility-changed', { window: 'input', visible: false });
    await expect.poll(() => w.page.locator('.chat-message', { hasText: 'Capturing screen…' }).count(), { timeout: 10_000 }).toBe(0);
    expect(w.calls('screen_watch_image')).toHaveLength(0);
    expect(w.calls('stream_vision_chat')).toHaveLength(0);
    expect(await w.page.inputValue('textarea[name="message"]')).toBe('Look at this');
  });

  it('a permission refused shows the toast with its action, which asks again and opens the settings', async () => {
    const w = await ask([monitor(1)], {
      get_permissions_status: { value: { screen: 'not-determined', accessibility: 'granted', platform: 'linux' } },
      request_screen_capture_access: { value: false },
    });
    await analyze(w);
    const action = w.page.locator('.vrix-toast-action');
    await expect.poll(() => action.count()).toBe(1);
    expect(await w.page.locator('.vrix-toast-message').textContent()).toBe('Screen unavailable. Check screen-recording permission or choose a recent capture and retry.');
    expect(await action.textContent()).toBe('Open Settings');
    await action.click();
    await expect.poll(() => w.calls('open_settings_pane').map((c) => c.args)).toEqual([{ kind: 'screen' }]);
    expect(w.calls('request_screen_capture_access')).toHaveLength(2);
    expect(w.calls('capture_chat_frame')).toHaveLength(0);
  });

  it('a capture that fails shows the screen error and sends nothing', async () => {
    const w = await ask([monitor(1)], { capture_chat_frame: { error: 'Screen capture timed out' } });
    await w.page.fill('textarea[name="message"]', 'Keep this');
    await analyze(w);
    await expect.poll(() => w.page.locator('.vrix-toast-message').allTextContents()).toContain('Screen unavailable. Check screen-recording permission or choose a recent capture and retry.');
    expect(w.calls('stream_vision_chat')).toHaveLength(0);
    expect(w.calls('capture_chat_frame')).toHaveLength(1);
    // What the user typed is still there.
    expect(await w.page.inputValue('textarea[name="message"]')).toBe('Keep this');
  });

  it('a typed question in screen mode that cannot be captured comes back to the field', async () => {
    const w = await ask([monitor(1)], { capture_chat_frame: [{ value: { id: 'f1', capturedAt: 1 } }, { error: 'Screen capture cancelled' }] });
    await analyze(w);
    await expect.poll(() => w.calls('stream_vision_chat').length).toBe(1);
    await w.fire('text-chat-end', { success: true, usage: null, model: 'm' });
    await w.page.fill('textarea[name="message"]', 'Second look');
    await w.page.press('textarea[name="message"]', 'Enter');
    await expect.poll(() => w.calls('capture_chat_frame').length).toBe(2);
    await expect.poll(() => w.page.inputValue('textarea[name="message"]')).toBe('Second look');
    expect(w.calls('stream_vision_chat')).toHaveLength(1);
  });

  it('a status poll that fails stops following with "status_failed"', async () => {
    const w = await ask([monitor(1)], { screen_watch_status: [{ value: { active: true, frames: [], manualFrame: null, error: null } }, { error: 'boom' }] });
    await expect.poll(() => w.page.locator('.screen-toolbar').getAttribute('data-error'), { timeout: 10_000 }).toBe('status_failed');
    expect(await w.page.locator('.screen-toolbar').getAttribute('data-following')).toBe('false');
    expect(w.calls('stop_screen_watch').length).toBeGreaterThan(0);
  });
});

describe('the analyse-screen shortcut', () => {
  it('a request pending before the page loaded is served once, and each later event asks again', async () => {
    const w = await ask([monitor(1)], { take_pending_screen_analysis: [{ value: true }, { value: false }, { value: true }, { value: false }] });
    await expect.poll(() => w.calls('stream_vision_chat').length).toBe(1);
    expect(w.calls('stream_vision_chat')[0]!.args).toMatchObject({ prompt: PROMPT });
    await w.fire('text-chat-end', { success: true, usage: null, model: 'm' });
    await w.fire('ask:analyze-screen');
    await expect.poll(() => w.calls('take_pending_screen_analysis').length).toBe(2);
    await w.fire('ask:analyze-screen');
    await expect.poll(() => w.calls('stream_vision_chat').length).toBe(2);
    await w.fire('text-chat-end', { success: true, usage: null, model: 'm' });
    await w.fire('ask:analyze-screen');
    await expect.poll(() => w.calls('take_pending_screen_analysis').length).toBe(4);
    expect(w.calls('stream_vision_chat')).toHaveLength(2);
  });
});
