import { afterEach, describe, expect, it, vi } from 'vitest';
import { FakeTransport } from '../../src/bridge/fake_transport';
import { createSubscriptions, withTimeout } from '../../src/bridge/subscriptions';
import type { UnlistenFn } from '../../src/bridge/transport';

describe('subscriptions of a component', () => {
  it('removes listeners that resolve after the component has gone, and no callback runs afterwards', async () => {
    const fake = new FakeTransport();
    const seen: unknown[] = [];
    let release!: () => void;
    const late = new Promise<void>((r) => (release = r)).then(() => fake.listen('notes:created', (m) => seen.push(m.payload)));
    const subs = createSubscriptions();
    subs.add(fake.listen('notes:deleted', (m) => seen.push(m.payload)));
    subs.add(late);
    await Promise.resolve();
    subs.dispose();
    release();
    await late;
    await Promise.resolve();
    fake.fire('notes:created', 1);
    fake.fire('notes:deleted', 2);
    expect(seen).toEqual([]);
    expect(fake.listenerCount()).toBe(0);
  });

  it('keeps working when one subscription fails', async () => {
    const errors: unknown[] = [];
    const subs = createSubscriptions((e) => errors.push(e));
    const off = vi.fn<UnlistenFn>();
    subs.add(Promise.reject('no bridge'));
    subs.add(Promise.resolve(off));
    await new Promise((r) => setTimeout(r, 0));
    subs.dispose();
    expect(errors).toEqual(['no bridge']);
    expect(off).toHaveBeenCalledTimes(1);
  });
});

describe('withTimeout', () => {
  afterEach(() => vi.useRealTimers());

  it('rejects with "Operation timed out" on expiry and clears its timer otherwise', async () => {
    vi.useFakeTimers();
    const slow = withTimeout(new Promise(() => {}), 10_000);
    vi.advanceTimersByTime(10_000);
    await expect(slow).rejects.toThrow('Operation timed out');
    await expect(withTimeout(Promise.resolve(7), 7_000)).resolves.toBe(7);
    await expect(withTimeout(Promise.reject('boom'), 7_000)).rejects.toBe('boom');
    expect(vi.getTimerCount()).toBe(0);
  });
});
