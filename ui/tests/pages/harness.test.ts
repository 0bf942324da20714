// The fake shell itself: reply kinds, the call log across reloads, and requests to other origins.
import { describe, expect, it } from 'vitest';
import { openWindow, type Window } from '../support/harness';

const invoke = (w: Window, command: string) =>
  w.page.evaluate(async (c) => {
    const t = (window as unknown as { __vrix_bridge__: { transport: { invoke(c: string): Promise<unknown> } } }).__vrix_bridge__.transport;
    return t.invoke(c).then(
      (value) => ({ value }),
      (error: unknown) => ({ error }),
    );
  }, command);

describe('page harness', () => {
  it('answers values, rejections, delayed and never-answered calls, and lists in order', async () => {
    const w = await openWindow({
      clock: true,
      replies: {
        cleanup_old_notes: { value: 0 },
        a: { value: { n: 1 } },
        b: { error: 'Session already active' },
        c: [{ value: 1 }, { value: 2 }],
        slow: { value: 'late', delay: 5_000 },
        hang: { never: true },
      },
    });
    expect(await invoke(w, 'a')).toEqual({ value: { n: 1 } });
    expect(await invoke(w, 'b')).toEqual({ error: 'Session already active' });
    expect([await invoke(w, 'c'), await invoke(w, 'c'), await invoke(w, 'c')]).toEqual([{ value: 1 }, { value: 2 }, { value: 2 }]);
    expect(await invoke(w, 'unknown')).toEqual({ error: 'Command unknown not found' });
    expect(await invoke(w, 'plugin:window|label')).toEqual({ value: 'main' });
    const slow = invoke(w, 'slow');
    invoke(w, 'hang').catch(() => {}); // rejected only when the page closes
    await expect.poll(() => w.calls('slow').length).toBe(1);
    await w.page.clock.runFor(5_000);
    expect(await slow).toEqual({ value: 'late' });
    expect(w.calls('hang')).toHaveLength(1);
  });

  it('keeps the call log across a reload', async () => {
    const w = await openWindow({ replies: { cleanup_old_notes: { value: 0 } } });
    await expect.poll(() => w.calls('cleanup_old_notes').length).toBe(1);
    await w.page.reload();
    await expect.poll(() => w.calls('cleanup_old_notes').length).toBe(2);
  });

  it('refuses requests to any other origin and reports them', async () => {
    const w = await openWindow({ replies: { cleanup_old_notes: { value: 0 } } });
    const outcome = await w.page.evaluate(() => fetch('https://example.com/track').then(() => 'fetched', () => 'refused'));
    expect(outcome).toBe('refused');
    expect(w.desktop.strayRequests).toEqual(['https://example.com/track']);
    w.desktop.strayRequests.length = 0; // seen here; the harness would fail the test otherwise
  });
});
