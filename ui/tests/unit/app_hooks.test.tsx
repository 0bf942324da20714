// The hooks every window runs: the auth view, the settings channel and the opacity shortcuts.
import { act, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeTransport, type FakeCommand } from '../../src/bridge/fake_transport';
import { installTransport, type UnlistenFn } from '../../src/bridge/transport';
import { useAuthState, type AuthView } from '../../src/hooks/useAuthState';
import { adjustBackgroundOpacity, toggleBackgroundOpacity } from '../../src/hooks/useOpacityShortcuts';
import { receiveSettingsMessage } from '../../src/hooks/useSettingsChannel';
import { defaultSettings, SETTINGS_KEY, settingsStore } from '../../src/stores/settings';
import { defaultThemeFields, themeStore } from '../../src/stores/theme';

let fake: FakeTransport;
function install(commands: Record<string, FakeCommand>) {
  fake = new FakeTransport(commands);
  installTransport(fake);
}
const polls = () => fake.calls.filter((c) => c.command === 'get_auth_state').length;

function AuthProbe({ seen }: { seen: AuthView[] }) {
  seen.push(useAuthState());
  return null;
}

beforeEach(() => {
  vi.useFakeTimers();
  localStorage.clear();
  settingsStore.setState(defaultSettings());
  themeStore.setState(defaultThemeFields());
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('useAuthState', () => {
  it('polls every second until signed in, then stops', async () => {
    let n = 0;
    install({ get_auth_state: () => ({ isAuthenticated: ++n >= 3, token: n >= 3 ? 'tok' : null }) });
    const seen: AuthView[] = [];
    render(<AuthProbe seen={seen} />);
    expect(seen.at(-1)).toEqual({ isAuthenticated: false, isLoading: true, user: null, error: null });
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(seen.at(-1)).toEqual({ isAuthenticated: false, isLoading: false, user: null, error: null });
    await act(() => vi.advanceTimersByTimeAsync(2_000));
    expect(seen.at(-1)).toEqual({ isAuthenticated: true, isLoading: false, user: null, error: null });
    await act(() => vi.advanceTimersByTimeAsync(10_000));
    expect(polls()).toBe(3);
  });

  it('gives up after 30 polls that never answer', async () => {
    install({ get_auth_state: () => new Promise(() => {}) });
    const seen: AuthView[] = [];
    render(<AuthProbe seen={seen} />);
    await act(() => vi.advanceTimersByTimeAsync(10_000));
    expect(seen.at(-1)).toMatchObject({ isLoading: false, error: 'Failed to get auth state' });
    await act(() => vi.advanceTimersByTimeAsync(400_000));
    expect(polls()).toBe(30);
    await act(() => vi.advanceTimersByTimeAsync(60_000));
    expect(polls()).toBe(30);
    expect(vi.getTimerCount()).toBe(0);
  });

  it('follows the three auth events, each in a generation of its own', async () => {
    let signedIn = false;
    let answer: ((v: unknown) => void) | null = null;
    install({
      get_auth_state: () =>
        answer === null && !signedIn
          ? new Promise((r) => (answer = r))
          : { isAuthenticated: signedIn, token: signedIn ? 'tok' : null },
    });
    const seen: AuthView[] = [];
    render(<AuthProbe seen={seen} />);
    await act(() => vi.advanceTimersByTimeAsync(0));
    fake.fire('auth:callback-error', 'Code exchange failed: 400');
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(seen.at(-1)).toMatchObject({ isLoading: false, error: 'Code exchange failed: 400' });
    // The poll of the old generation answers late: dropped.
    answer!({ isAuthenticated: true, token: 'old' });
    await act(() => vi.advanceTimersByTimeAsync(5_000));
    expect(seen.at(-1)).toMatchObject({ isAuthenticated: false, error: 'Code exchange failed: 400' });
    expect(polls()).toBe(1);

    signedIn = true;
    fake.fire('auth:callback-success', { token: 'tok' });
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(seen.at(-1)).toEqual({ isAuthenticated: true, isLoading: false, user: null, error: null });

    fake.fire('auth:signed-out', null);
    await act(() => vi.advanceTimersByTimeAsync(3_000));
    expect(seen.at(-1)).toEqual({ isAuthenticated: false, isLoading: false, user: null, error: null });
    expect(polls()).toBe(2);
  });

  it('says so when it cannot listen for auth changes', async () => {
    install({ get_auth_state: () => new Promise(() => {}) });
    const listen = fake.listen.bind(fake);
    vi.spyOn(fake, 'listen').mockImplementation((event, cb, scope) =>
      event === 'auth:signed-out' ? Promise.reject<UnlistenFn>('no bridge') : listen(event, cb, scope),
    );
    const seen: AuthView[] = [];
    vi.spyOn(console, 'error').mockImplementation(() => {});
    render(<AuthProbe seen={seen} />);
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(seen.at(-1)).toMatchObject({ isLoading: false, error: 'Failed to listen for auth changes' });
  });

  it('stops polling and listening when the component goes away', async () => {
    install({ get_auth_state: () => ({ isAuthenticated: false, token: null }) });
    const view = render(<AuthProbe seen={[]} />);
    await act(() => vi.advanceTimersByTimeAsync(2_000));
    view.unmount();
    await act(() => vi.advanceTimersByTimeAsync(10_000));
    expect(polls()).toBe(3);
    expect(fake.listenerCount()).toBe(0);
  });
});

describe('settings channel messages', () => {
  beforeEach(() => install({}));

  it('saves a language change and ignores malformed messages', () => {
    const posted: unknown[] = [];
    vi.stubGlobal(
      'BroadcastChannel',
      class {
        postMessage(m: unknown) {
          posted.push(m);
        }
        close() {}
      },
    );
    receiveSettingsMessage({ type: 'language-change', language: 'de' });
    receiveSettingsMessage({ type: 'language-change', language: 'de' });
    for (const m of [null, 'x', { type: 'language-change' }, { type: 'language-change', language: 3 }, { type: 'theme' }, { type: 'shortcuts-change', shortcuts: 'x' }])
      receiveSettingsMessage(m);
    expect(settingsStore.getState().appLanguage).toBe('de');
    expect(posted).toEqual([{ type: 'language-change', language: 'de' }]);
    expect(JSON.parse(localStorage.getItem(SETTINGS_KEY)!).appLanguage).toBe('de');
    vi.unstubAllGlobals();
  });

  it('merges shortcut and listen-speed changes into memory only', () => {
    receiveSettingsMessage({ type: 'shortcuts-change', shortcuts: { shortcutHide: 'Alt+H', shortcutListen: 7, other: 'x' } });
    receiveSettingsMessage({ type: 'listen-speed-mode-change', listenSpeedMode: 'accurate' });
    expect([settingsStore.getState().shortcutHide, settingsStore.getState().shortcutListen, settingsStore.getState().listenSpeedMode]).toEqual([
      'Alt+H',
      'CommandOrControl+Shift+L',
      'accurate',
    ]);
    expect(localStorage.getItem(SETTINGS_KEY)).toBeNull();
  });
});

describe('opacity shortcuts', () => {
  beforeEach(() => install({}));

  it.each([
    [36, 20],
    [35, 90],
    [100, 20],
    [0, 90],
  ])('toggle at %i gives %i', (from, to) => {
    themeStore.setState({ backgroundOpacity: from });
    toggleBackgroundOpacity();
    expect(themeStore.getState().backgroundOpacity).toBe(to);
  });

  it.each([
    [95, 10, 100],
    [5, -10, 0],
    [50, 3, 60],
    [50, -0.5, 40],
    [50, 0, 50],
    [50, '10', 50],
    [50, null, 50],
    [50, NaN, 50],
  ] as [number, unknown, number][])('adjust at %i by %j gives %i', (from, step, to) => {
    themeStore.setState({ backgroundOpacity: from });
    adjustBackgroundOpacity(step);
    expect(themeStore.getState().backgroundOpacity).toBe(to);
  });
});

describe('useAppInit', () => {
  it('loads settings, cleans up now and every hour with the then-current period, and stops on unmount', async () => {
    const { useAppInit } = await import('../../src/hooks/useAppInit');
    localStorage.setItem(SETTINGS_KEY, JSON.stringify({ autoDeleteDays: 7 }));
    install({ cleanup_old_notes: () => 0 });
    function Root() {
      useAppInit();
      return null;
    }
    const view = render(<Root />);
    await act(() => vi.advanceTimersByTimeAsync(0));
    const cleanups = () => fake.calls.filter((c) => c.command === 'cleanup_old_notes').map((c) => c.args);
    expect(cleanups()).toEqual([{ autoDeleteDays: 7 }]);
    settingsStore.setState({ autoDeleteDays: 30 });
    await act(() => vi.advanceTimersByTimeAsync(3_600_000));
    expect(cleanups()).toEqual([{ autoDeleteDays: 7 }, { autoDeleteDays: 30 }]);
    // The theme went out once, to every window.
    expect(fake.emitted.filter((e) => e.event === 'theme-sync')).toHaveLength(1);
    view.unmount();
    await act(() => vi.advanceTimersByTimeAsync(3_600_000 * 3));
    expect(cleanups()).toHaveLength(2);
    expect(fake.listenerCount()).toBe(0);
  });
});
