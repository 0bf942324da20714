// The outer and inner error screens and the error toast.
import { act, cleanup, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ErrorBoundary } from '../../src/components/common/ErrorBoundary';
import { ErrorToast } from '../../src/components/common/ErrorToast';
import { ScreenErrorBoundary } from '../../src/components/common/ScreenErrorBoundary';
import { setAnalyticsClient } from '../../src/lib/analytics';
import { errorHandler } from '../../src/lib/error_handler';
import { logger } from '../../src/lib/logger';

function Broken({ text }: { text: string }): never {
  throw new Error(text);
}

const reported: unknown[][] = [];

beforeEach(() => {
  vi.useFakeTimers();
  for (const m of ['error', 'warn', 'debug', 'groupCollapsed', 'groupEnd'] as const) vi.spyOn(console, m).mockImplementation(() => {});
  logger.clearLogs();
  errorHandler.clearErrors();
  reported.length = 0;
  setAnalyticsClient({ capture: () => {}, captureException: (...a) => void reported.push(a), reset: () => {} });
});
afterEach(() => {
  cleanup();
  setAnalyticsClient(null);
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('outer error screen', () => {
  it('logs the failure with its component stack, reports it and offers a reload', () => {
    render(
      <ErrorBoundary>
        <Broken text="render failed for Bearer abc" />
      </ErrorBoundary>,
    );
    expect(screen.getByText('Something went wrong')).toBeTruthy();
    expect(screen.getByText('This window ran into an unexpected error. Reloading usually fixes it.')).toBeTruthy();
    expect(screen.getByRole('button').textContent).toBe('Reload');
    const entry = logger.getRecentLogs().find((e) => e.message === '[ErrorBoundary] Uncaught render error')!;
    expect(String(entry.context.componentStack)).toContain('Broken');
    expect(entry.error?.message).toBe('render failed for Bearer [REDACTED]');
    expect(reported).toHaveLength(1);
    expect(reported[0]![1]).toMatchObject({ componentStack: expect.stringContaining('Broken') });
  });
});

describe('inner error screen', () => {
  it('hands the failure to the error store as critical and shows the redacted details', () => {
    const onError = vi.fn();
    render(
      <ScreenErrorBoundary onError={onError}>
        <Broken text="microphone gone, token=abc" />
      </ScreenErrorBoundary>,
    );
    expect(screen.getByText("Oops! Quelque chose s'est mal passé")).toBeTruthy();
    expect(screen.getAllByRole('button').map((b) => b.textContent)).toEqual(["Recharger l'application", 'Redémarrer complètement']);
    expect(screen.getByText('Détails techniques')).toBeTruthy();
    expect(screen.getByText('microphone gone, token=[REDACTED]')).toBeTruthy();
    const [error] = errorHandler.getErrors();
    expect(error).toMatchObject({ type: 'audio', severity: 'critical', context: { errorBoundary: true } });
    expect(onError).toHaveBeenCalledOnce();
  });
});

describe('error toast', () => {
  it('shows a critical error until reload', async () => {
    render(<ErrorToast />);
    act(() => void errorHandler.handleCriticalError(new Error('fatal'), { step: 'load' }));
    expect(screen.getByRole('alert').querySelector('h2')!.textContent).toBe('Unknown Error');
    expect(screen.getByText('Recharger')).toBeTruthy();
    await act(() => vi.advanceTimersByTimeAsync(60_000));
    expect(screen.queryByRole('alert')).not.toBeNull();
  });

  it('hides any other error after five seconds with its exit, and shows the context redacted', async () => {
    render(<ErrorToast />);
    act(() => void errorHandler.handleNetworkError('offline', { url: 'https://h/?token=abc', password: 'pw' }));
    const toast = () => screen.queryByRole('alert');
    expect(toast()!.querySelector('h2')!.textContent).toBe('Network Error');
    expect(toast()!.querySelector('pre')!.textContent).toBe(JSON.stringify({ url: 'https://h/?token=[REDACTED]', password: '[REDACTED]' }, null, 2));
    expect(screen.queryByText('Recharger')).toBeNull();
    await act(() => vi.advanceTimersByTimeAsync(4_999));
    expect(toast()!.getAttribute('data-state')).toBe('shown');
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(toast()!.getAttribute('data-state')).toBe('leaving');
    await act(() => vi.advanceTimersByTimeAsync(300));
    expect(toast()).toBeNull();
  });

  it('follows the newest error', async () => {
    render(<ErrorToast />);
    act(() => void errorHandler.handle('first'));
    await act(() => vi.advanceTimersByTimeAsync(4_000));
    act(() => void errorHandler.handle(new Error('second storage failure')));
    await act(() => vi.advanceTimersByTimeAsync(4_000));
    expect(screen.getByRole('alert').querySelector('h2')!.textContent).toBe('Storage Error');
    expect(screen.getByText('second storage failure')).toBeTruthy();
  });
});
