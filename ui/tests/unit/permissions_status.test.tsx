// The onboarding's view of the privacy permissions: one time limit for the pair of questions, a
// newer question's answer never overwritten by an older one's, no asking while the window is hidden.
import { act, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeTransport, type FakeCommand } from '../../src/bridge/fake_transport';
import { installTransport } from '../../src/bridge/transport';
import { PERMISSIONS_LIMIT_MS, usePermissionsStatus, type PermissionsView } from '../../src/hooks/usePermissionsStatus';

const LINUX = { screen: 'granted', accessibility: 'granted', platform: 'linux' };
let fake: FakeTransport;
const asked = () => fake.calls.filter((c) => c.command === 'get_permissions_status').length;

function Probe({ seen, poll = false }: { seen: PermissionsView[]; poll?: boolean }) {
  seen.push(usePermissionsStatus({ poll, intervalMs: 1_000 }));
  return null;
}

function mount(commands: Record<string, FakeCommand>, poll = false) {
  fake = new FakeTransport(commands);
  installTransport(fake);
  const seen: PermissionsView[] = [];
  render(<Probe seen={seen} poll={poll} />);
  return seen;
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('usePermissionsStatus', () => {
  it('answers with the pair once both have answered; the microphone decides on Linux', async () => {
    const seen = mount({ get_permissions_status: () => LINUX, get_microphone_status: () => 'granted' });
    expect(seen.at(-1)).toMatchObject({ loading: true, canContinue: false });
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(seen.at(-1)).toMatchObject({
      loading: false,
      error: false,
      canContinue: true,
      permissions: { ...LINUX, microphone: 'granted' },
    });
  });

  it('gives up on a pair that is not answered within the limit, and says so', async () => {
    const seen = mount({ get_permissions_status: () => LINUX, get_microphone_status: () => new Promise(() => {}) });
    await act(() => vi.advanceTimersByTimeAsync(PERMISSIONS_LIMIT_MS - 1));
    expect(seen.at(-1)).toMatchObject({ loading: true, error: false });
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(seen.at(-1)).toMatchObject({ loading: false, error: true, canContinue: false, permissions: { microphone: 'unknown' } });
  });

  it('drops the late answer of a question that a forced one superseded', async () => {
    let release: (status: string) => void = () => {};
    let n = 0;
    const seen = mount({
      get_permissions_status: () => LINUX,
      // The first question hangs; the forced one answers at once.
      get_microphone_status: () => (++n === 1 ? new Promise<string>((r) => (release = r)) : 'granted'),
    });
    await act(() => vi.advanceTimersByTimeAsync(0));
    await act(() => seen.at(-1)!.refresh({ forceProbe: true }));
    expect(seen.at(-1)).toMatchObject({ canContinue: true, permissions: { microphone: 'granted' } });
    await act(async () => {
      release('denied');
      await vi.advanceTimersByTimeAsync(0);
    });
    expect(seen.at(-1)).toMatchObject({ canContinue: true, error: false, permissions: { microphone: 'granted' } });
  });

  it('polls while shown and not while hidden', async () => {
    let hidden = false;
    vi.spyOn(document, 'hidden', 'get').mockImplementation(() => hidden);
    mount({ get_permissions_status: () => LINUX, get_microphone_status: () => 'denied' }, true);
    await act(() => vi.advanceTimersByTimeAsync(3_000));
    expect(asked()).toBe(4);
    hidden = true;
    await act(() => vi.advanceTimersByTimeAsync(5_000));
    expect(asked()).toBe(4);
  });
});
