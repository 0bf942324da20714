import { describe, expect, it } from 'vitest';
import { FakeTransport } from '../../src/bridge/fake_transport';
import { ChannelTransport, installNativeTransport, type NativeChannel } from '../../src/bridge/transport';
import { currentWindow, openDialog } from '../../src/bridge/window';
import { installTransport, invoke } from '../../src/bridge/transport';

// A native channel that answers like the desktop shell: one JSON envelope per posted message.
function channel(answer: (message: Record<string, unknown>) => unknown): { channel: NativeChannel; posted: Record<string, unknown>[] } {
  const posted: Record<string, unknown>[] = [];
  return {
    posted,
    channel: {
      postMessage: async (text: string) => {
        const message = JSON.parse(text) as Record<string, unknown>;
        posted.push(message);
        return answer(message);
      },
    },
  };
}

describe('native transport', () => {
  it('sends one argument object without undefined members and resolves with the result', async () => {
    const c = channel(() => ({ ok: true, value: '1.3.4' }));
    const t = new ChannelTransport(c.channel);
    await expect(t.invoke('get_version', { a: 1, gone: undefined, none: null })).resolves.toBe('1.3.4');
    await t.invoke('no_args');
    expect(c.posted).toEqual([
      { kind: 'invoke', cmd: 'get_version', args: { a: 1, none: null } },
      { kind: 'invoke', cmd: 'no_args', args: {} },
    ]);
  });

  it('rejects with the plain error text', async () => {
    const t = new ChannelTransport(channel(() => ({ ok: false, error: 'Command nope not found' })).channel);
    await expect(t.invoke('nope')).rejects.toBe('Command nope not found');
    const broken = new ChannelTransport({ postMessage: () => Promise.reject(new Error('channel closed')) });
    await expect(broken.invoke('x')).rejects.toBe('channel closed');
    const silent = new ChannelTransport({ postMessage: async () => undefined });
    await expect(silent.invoke('x')).rejects.toBe('the native side sent no answer');
  });

  it('passes falsy results through unchanged', async () => {
    for (const value of [null, false, 0, '', []]) {
      const t = new ChannelTransport(channel(() => ({ ok: true, value })).channel);
      await expect(t.invoke('x')).resolves.toEqual(value);
    }
  });

  it('delivers broadcasts to the any-window scope only, targeted events to both scopes', async () => {
    const t = new ChannelTransport(channel(() => ({ ok: true, value: null })).channel);
    const any: unknown[] = [];
    const mine: unknown[] = [];
    await t.listen('dock-zone-changed', (m) => any.push(m.payload));
    await t.listen('dock-zone-changed', (m) => mine.push(m.payload), 'window');
    t.deliver({ event: 'dock-zone-changed', target: null, payload: 1 });
    t.deliver({ event: 'dock-zone-changed', target: 'main', payload: 2 });
    t.deliver({ event: 'other', target: null, payload: 3 });
    expect(any).toEqual([1, 2]);
    expect(mine).toEqual([2]);
  });

  it('stops calling a listener once unsubscribed, and a throwing listener does not stop the others', async () => {
    const t = new ChannelTransport(channel(() => ({ ok: true, value: null })).channel);
    const seen: number[] = [];
    const off = await t.listen('e', () => {
      throw new Error('boom');
    });
    const off2 = await t.listen<number>('e', (m) => seen.push(m.payload));
    t.deliver({ event: 'e', target: null, payload: 1 });
    off();
    off2();
    t.deliver({ event: 'e', target: null, payload: 2 });
    expect(seen).toEqual([1]);
    expect(t.listeners.count()).toBe(0);
  });

  it('emits to all windows or to one label', async () => {
    const c = channel(() => ({ ok: true, value: null }));
    const t = new ChannelTransport(c.channel);
    await t.emit('tutorial:restart');
    await t.emit('listen:close-requested', undefined, 'listen');
    expect(c.posted).toEqual([
      { kind: 'invoke', cmd: 'plugin:event|emit', args: { event: 'tutorial:restart', payload: null } },
      { kind: 'invoke', cmd: 'plugin:event|emit', args: { event: 'listen:close-requested', payload: null, target: 'listen' } },
    ]);
  });

  it('installs the delivery hook and rejects clearly outside the desktop shell', async () => {
    const scope: Record<string, unknown> = {};
    const t = installNativeTransport(scope as never);
    const hook = scope['__vrix_bridge__'] as { deliver(m: unknown): void };
    const seen: unknown[] = [];
    await t.listen('x', (m) => seen.push(m.payload));
    hook.deliver({ event: 'x', target: null, payload: 'hi' });
    expect(seen).toEqual(['hi']);
    await expect(t.invoke('get_version')).rejects.toBe('the desktop shell is not available');
  });
});

describe('fake transport and the window operations', () => {
  it('answers registered commands, rejects others as unknown and records the calls', async () => {
    const fake = new FakeTransport({ 'plugin:window|set_size': () => null, 'plugin:dialog|open': () => '/tmp/cv.pdf' });
    installTransport(fake);
    await currentWindow.setSize(400, 300);
    await expect(openDialog({ filters: [{ name: 'PDF', extensions: ['pdf'] }] })).resolves.toBe('/tmp/cv.pdf');
    await expect(invoke('plugin:store|get')).rejects.toBe('Command plugin:store|get not found');
    expect(fake.calls.map((c) => c.command)).toEqual(['plugin:window|set_size', 'plugin:dialog|open', 'plugin:store|get']);
    expect(fake.calls[0]!.args).toEqual({ width: 400, height: 300, unit: 'logical' });
  });

  it('delivers events of another label to no listener of this window', async () => {
    const fake = new FakeTransport({}, 'input');
    const got: unknown[] = [];
    await fake.listen('ask:analyze-screen', () => got.push('any'));
    await fake.listen('ask:analyze-screen', () => got.push('window'), 'window');
    fake.fire('ask:analyze-screen', null, 'main');
    expect(got).toEqual([]);
    fake.fire('ask:analyze-screen', null, 'input');
    expect(got).toEqual(['any', 'window']);
  });
});
