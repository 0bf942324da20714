// Toast routing (window, notch, both, nowhere), the stack of five, entry and exit timing.
import { act, render, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeTransport, type FakeCommand } from '../../src/bridge/fake_transport';
import { installTransport } from '../../src/bridge/transport';
import { ToastProvider } from '../../src/components/layout/overlays/ToastProvider';
import { useToast, type Toasts } from '../../src/hooks/useToast';
import { defaultSettings, settingsStore } from '../../src/stores/settings';

let fake: FakeTransport;
let toasts: Toasts;

function Probe() {
  toasts = useToast();
  return null;
}

async function mount(commands: Record<string, FakeCommand>) {
  fake = new FakeTransport({ show_notch_notification: () => null, ...commands });
  installTransport(fake);
  const view = render(
    <ToastProvider>
      <Probe />
    </ToastProvider>,
  );
  await act(() => vi.advanceTimersByTimeAsync(0));
  return view;
}

const shown = () => [...document.querySelectorAll('.vrix-toast')].map((e) => e.querySelector('.vrix-toast-message')!.textContent);
const notchCalls = () => fake.calls.filter((c) => c.command === 'show_notch_notification').map((c) => c.args);

beforeEach(() => {
  vi.useFakeTimers();
  settingsStore.setState(defaultSettings());
});
afterEach(() => {
  vi.useRealTimers();
  document.body.innerHTML = '';
});

describe('toast routing', () => {
  it('shows nothing and calls nothing when notifications are off', async () => {
    settingsStore.setState({ enableNotifications: false });
    await mount({ has_notch: () => true });
    act(() => toasts.error('quiet'));
    await act(() => vi.advanceTimersByTimeAsync(20));
    expect(shown()).toEqual([]);
    expect(notchCalls()).toEqual([]);
  });

  it.each([
    [true, 'inApp', true, false],
    [true, 'notch', false, true],
    [true, 'both', true, true],
    [false, 'notch', true, false],
    [false, 'both', true, false],
  ] as const)('notch %s, mode %s: in the window %s, in the notch %s', async (hasNotch, mode, inWindow, inNotch) => {
    settingsStore.setState({ notchNotificationMode: mode });
    await mount({ has_notch: () => hasNotch });
    act(() => toasts.warning('hello', 2500));
    await act(() => vi.advanceTimersByTimeAsync(20));
    expect(shown()).toEqual(inWindow ? ['hello'] : []);
    expect(notchCalls()).toEqual(inNotch ? [{ message: 'hello', notifType: 'warning', durationMs: 2500 }] : []);
  });

  it('counts a failing notch question as no notch', async () => {
    settingsStore.setState({ notchNotificationMode: 'notch' });
    await mount({
      has_notch: () => {
        throw 'no display';
      },
    });
    act(() => toasts.info('here'));
    expect(shown()).toEqual(['here']);
    expect(notchCalls()).toEqual([]);
  });

  it('loses the toast when the notch call fails in notch mode', async () => {
    settingsStore.setState({ notchNotificationMode: 'notch' });
    await mount({
      has_notch: () => true,
      show_notch_notification: () => {
        throw 'notch window gone';
      },
    });
    act(() => toasts.success('lost'));
    await act(() => vi.advanceTimersByTimeAsync(20));
    expect(notchCalls()).toHaveLength(1);
    expect(shown()).toEqual([]);
  });
});

describe('toast stack', () => {
  beforeEach(() => settingsStore.setState({ notchNotificationMode: 'inApp' }));

  it('keeps five, the newest first, and drops the oldest', async () => {
    await mount({ has_notch: () => false });
    for (let i = 1; i <= 6; i++) act(() => toasts.info(`t${i}`));
    expect(shown()).toEqual(['t6', 't5', 't4', 't3', 't2']);
  });

  it('enters after 10 ms, leaves after its duration and is removed 300 ms later', async () => {
    await mount({ has_notch: () => false });
    act(() => toasts.success('saved', 1000));
    const state = () => document.querySelector('.vrix-toast')?.getAttribute('data-state') ?? 'gone';
    expect(state()).toBe('entering');
    await act(() => vi.advanceTimersByTimeAsync(10));
    expect(state()).toBe('shown');
    await act(() => vi.advanceTimersByTimeAsync(989));
    expect(state()).toBe('shown');
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(state()).toBe('leaving');
    await act(() => vi.advanceTimersByTimeAsync(299));
    expect(state()).toBe('leaving');
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(state()).toBe('gone');
  });

  it('closes on its close button and after its action', async () => {
    settingsStore.setState({ appLanguage: 'fr' });
    await mount({ has_notch: () => false });
    const onClick = vi.fn();
    act(() => toasts.error('failed', 60_000, { label: 'Retry', onClick }));
    act(() => toasts.info('other', 60_000));
    const byText = (t: string) => [...document.querySelectorAll('.vrix-toast')].find((e) => e.textContent?.includes(t))!;
    // The common close text in the window's language.
    expect(byText('other').querySelector('.vrix-toast-close')!.getAttribute('aria-label')).toBe('Fermer');
    act(() => (byText('failed').querySelector('.vrix-toast-action') as HTMLButtonElement).click());
    expect(onClick).toHaveBeenCalledOnce();
    act(() => (byText('other').querySelector('.vrix-toast-close') as HTMLButtonElement).click());
    await act(() => vi.advanceTimersByTimeAsync(300));
    expect(shown()).toEqual([]);
  });

  it('renders messages as text', async () => {
    await mount({ has_notch: () => false });
    act(() => toasts.error('<img src=x onerror="window.__hit=1">'));
    expect(document.querySelector('.vrix-toast img')).toBeNull();
    expect(shown()).toEqual(['<img src=x onerror="window.__hit=1">']);
  });
});

it('useToast outside the provider fails with its text', () => {
  vi.spyOn(console, 'error').mockImplementation(() => {});
  expect(() => renderHook(() => useToast())).toThrow('useToast must be used within a ToastProvider');
});
