// Every wrapper subscription against its event: it hears that event only and hands the callback
// exactly what the bridge's event table says (the payload, one member of it, or nothing).
import { act, render } from '@testing-library/react';
import { StrictMode, useEffect } from 'react';
import { beforeEach, describe, expect, it } from 'vitest';
import * as api from '../../src/bridge/api';
import { FakeTransport } from '../../src/bridge/fake_transport';
import { installTransport, type UnlistenFn } from '../../src/bridge/transport';
import { useSubscriptions } from '../../src/bridge/use_subscriptions';

type Subscribe = (cb: (...args: unknown[]) => void) => Promise<UnlistenFn>;
const wrappers = api as unknown as Record<string, Record<string, Subscribe>>;

const note = { id: 'n1', title: 'T' };
const request = { id: 'r1', version: 3 };

// [wrapper.method, event, payload native code sends, what the callback receives]
const rows: [string, string, unknown, unknown[]][] = [
  ['notesApi.onNoteCreated', 'notes:created', note, [note]],
  ['notesApi.onNoteUpdated', 'notes:updated', note, [note]],
  ['notesApi.onNoteDeleted', 'notes:deleted', { id: 'n1' }, [{ id: 'n1' }]],
  ['foldersApi.onFolderCreated', 'folders:created', { id: 'f1' }, [{ id: 'f1' }]],
  ['foldersApi.onFolderUpdated', 'folders:updated', { id: 'f1' }, [{ id: 'f1' }]],
  ['foldersApi.onFolderDeleted', 'folders:deleted', { id: 'f1' }, [{ id: 'f1' }]],
  ['windowApi.onScreenAnalysisRequested', 'ask:analyze-screen', null, []],
  ['windowApi.onWindowVisibilityChanged', 'window-visibility-changed', { window: 'listen', visible: false }, [{ window: 'listen', visible: false }]],
  ['onboardingApi.onUpdateFound', 'update:found', null, []],
  ['onboardingApi.onUpdateComplete', 'update:onboarding-complete', null, []],
  ['onboardingApi.onPermissionsComplete', 'permissions:onboarding-complete', null, []],
  ['onboardingApi.onTutorialRestart', 'tutorial:restart', null, []],
  ['authApi.onCallbackSuccess', 'auth:callback-success', { token: 'tok' }, ['tok']],
  ['authApi.onCallbackError', 'auth:callback-error', 'Token ou code manquant dans l\'URL', ['Token ou code manquant dans l\'URL']],
  ['authApi.onSignedOut', 'auth:signed-out', null, []],
  ['realtimeApi.onConnected', 'realtime:connected', null, []],
  ['realtimeApi.onDisconnected', 'realtime:disconnected', null, []],
  ['realtimeApi.onTransportInterrupted', 'realtime:transport-interrupted', null, []],
  ['realtimeApi.onMicLevel', 'realtime:mic-level', 0.25, [0.25]],
  ['realtimeApi.onMicNoSignal', 'realtime:mic-no-signal', null, []],
  ['realtimeApi.onSystemAudioNoSignal', 'realtime:system-audio-no-signal', null, []],
  ['realtimeApi.onMicCaptureFailed', 'realtime:mic-capture-failed', null, []],
  ['realtimeApi.onSystemAudioCaptureDied', 'realtime:system-audio-capture-died', null, []],
  ['realtimeApi.onServiceUnavailable', 'realtime:service-unavailable', null, []],
  ['realtimeApi.onTranscriptDelta', 'realtime:transcript-delta', { itemId: 'i', text: 'he' }, [{ itemId: 'i', text: 'he' }]],
  ['realtimeApi.onTranscriptFinal', 'realtime:transcript-final', { itemId: 'i', text: 'hello' }, [{ itemId: 'i', text: 'hello' }]],
  ['realtimeApi.onQuestionPromoted', 'realtime:question-promoted', { question: 'Why?', priority: 1 }, [{ question: 'Why?', priority: 1 }]],
  ['realtimeApi.onAnswerStart', 'realtime:answer-start', { question: 'Why?' }, [{ question: 'Why?' }]],
  ['realtimeApi.onAnswerChunk', 'realtime:answer-chunk', { accumulated: 'Be', question: 'Why?' }, [{ accumulated: 'Be', question: 'Why?' }]],
  ['realtimeApi.onAnswerEnd', 'realtime:answer-end', { answer: 'Because', question: 'Why?' }, [{ answer: 'Because', question: 'Why?' }]],
  ['realtimeApi.onAnswerInterrupted', 'realtime:answer-interrupted', null, []],
  ['realtimeApi.onAnswerError', 'realtime:answer-error', 'Realtime transcription failed', ['Realtime transcription failed']],
  ['realtimeApi.onDebugMetrics', 'realtime:debug-metrics', { sttMs: 1 }, [{ sttMs: 1 }]],
  ['realtimeApi.onQuestionTimeline', 'realtime:question-timeline', { cycleId: 'c' }, [{ cycleId: 'c' }]],
  ['realtimeApi.onRequests', 'realtime:requests', [request], [[request]]],
  ['realtimeApi.onRequestUpdated', 'realtime:request-updated', request, [request]],
  ['realtimeApi.onContextApplied', 'realtime:context-applied', null, []],
  ['readingFollowApi.onUpdate', 'reading-follow:update', { followId: 'f', kind: 'ready' }, [{ followId: 'f', kind: 'ready' }]],
  ['notchApi.onNotification', 'notch:notification', { message: 'm', notifType: 'info', durationMs: 10 }, [{ message: 'm', notifType: 'info', durationMs: 10 }]],
  ['dockDragApi.onDockZoneChanged', 'dock-zone-changed', { windowType: 'listen', inZone: true }, [{ windowType: 'listen', inZone: true }]],
  ['cursorPrivateApi.onChanged', 'cursor-private:changed', { enabled: true, revision: 2 }, [{ enabled: true, revision: 2 }]],
  ['updaterApi.onProgress', 'update:progress', { percent: 42 }, [42]],
  ['updaterApi.onReady', 'update:ready', null, []],
  ['chatStreamApi.onChunk', 'text-chat-chunk', 'Hel', ['Hel']],
  ['chatStreamApi.onEnd', 'text-chat-end', { success: true, usage: null, model: 'm' }, [{ success: true, usage: null, model: 'm' }]],
];

function method(path: string): Subscribe {
  const [wrapper, name] = path.split('.') as [string, string];
  return wrappers[wrapper]![name]!;
}

let fake: FakeTransport;
beforeEach(() => {
  fake = new FakeTransport({}, 'main');
  installTransport(fake);
});

// The window-scoped chat events are sent to the calling window; everything else is a broadcast.
const THIS_WINDOW = new Set(['text-chat-chunk', 'text-chat-end']);

describe('wrapper subscriptions', () => {
  it.each(rows)('%s hears "%s"', async (path, event, payload, expected) => {
    const heard: unknown[][] = [];
    const off = await method(path)((...args) => heard.push(args));
    const target = THIS_WINDOW.has(event) ? 'main' : undefined;
    fake.fire('some:other-event', payload, target);
    fake.fire(event, payload, target);
    expect(heard).toEqual([expected]);
    off();
    fake.fire(event, payload, target);
    expect(heard).toHaveLength(1);
  });

  it('covers every subscription of every wrapper', () => {
    const listed = new Set(rows.map(([path]) => path));
    const all = Object.entries(wrappers).flatMap(([wrapper, methods]) =>
      typeof methods === 'object' ? Object.keys(methods).filter((m) => /^on[A-Z]/.test(m)).map((m) => `${wrapper}.${m}`) : [],
    );
    expect(all.filter((p) => !listed.has(p))).toEqual([]);
    expect(all.filter((p) => p.startsWith('realtimeApi.'))).toHaveLength(22);
  });

  it('lets only finite numbers and null through as microphone levels', async () => {
    const levels: unknown[] = [];
    await api.realtimeApi.onMicLevel((l) => levels.push(l));
    for (const payload of [0, 1, null, 0.5, NaN, Infinity, '0.3', { level: 1 }, undefined, true]) fake.fire('realtime:mic-level', payload);
    expect(levels).toEqual([0, 1, null, 0.5]);
  });

  it('hears chat text sent to this window only, never a broadcast nor another window\'s', async () => {
    const chunks: string[] = [];
    await api.chatStreamApi.onChunk((t) => chunks.push(t));
    fake.fire('text-chat-chunk', 'broadcast');
    fake.fire('text-chat-chunk', 'for notes', 'notes');
    fake.fire('text-chat-chunk', 'mine', 'main');
    expect(chunks).toEqual(['mine']);
  });

  it('keeps delivering to the other listeners when one callback throws', async () => {
    const heard: string[] = [];
    await api.notesApi.onNoteDeleted(() => {
      throw new Error('broken listener');
    });
    await api.notesApi.onNoteDeleted(({ id }) => heard.push(id));
    const error = console.error;
    console.error = () => {};
    try {
      fake.fire('notes:deleted', { id: 'n9' });
    } finally {
      console.error = error;
    }
    expect(heard).toEqual(['n9']);
  });
});

describe('useSubscriptions', () => {
  // A transport whose subscriptions resolve only when the test says so.
  function delayedTransport() {
    const pending: (() => void)[] = [];
    const inner = new FakeTransport();
    const t = Object.assign(Object.create(inner) as FakeTransport, {
      listen: (event: string, cb: Parameters<FakeTransport['listen']>[1], scope?: 'any' | 'window') =>
        new Promise<UnlistenFn>((resolve) => pending.push(() => resolve(inner.listen(event, cb, scope)))),
    });
    return { t, inner, release: () => pending.splice(0).forEach((r) => r()) };
  }

  function Listener({ seen }: { seen: string[] }) {
    const add = useSubscriptions();
    useEffect(() => {
      add(api.notesApi.onNoteDeleted(({ id }) => seen.push(id)));
    }, [add, seen]);
    return null;
  }

  it('releases a subscription that resolves after unmount at once; no callback runs after', async () => {
    const { t, inner, release } = delayedTransport();
    installTransport(t);
    const seen: string[] = [];
    const view = render(<Listener seen={seen} />);
    view.unmount();
    await act(async () => release());
    await act(async () => {});
    inner.fire('notes:deleted', { id: 'late' });
    expect(seen).toEqual([]);
    expect(inner.listenerCount()).toBe(0);
  });

  it('keeps exactly one live subscription under StrictMode and none after unmount', async () => {
    const seen: string[] = [];
    const view = render(
      <StrictMode>
        <Listener seen={seen} />
      </StrictMode>,
    );
    await act(async () => {});
    expect(fake.listenerCount()).toBe(1);
    fake.fire('notes:deleted', { id: 'n1' });
    expect(seen).toEqual(['n1']);
    view.unmount();
    await act(async () => {});
    expect(fake.listenerCount()).toBe(0);
  });

  it('logs a failed subscription and keeps the component alive', async () => {
    const errors: unknown[] = [];
    function Failing() {
      const add = useSubscriptions((e) => errors.push(e));
      useEffect(() => add(Promise.reject('no bridge')), [add]);
      return <p>alive</p>;
    }
    const view = render(<Failing />);
    await act(async () => {});
    expect(errors).toEqual(['no bridge']);
    expect(view.getByText('alive')).toBeTruthy();
    view.unmount();
  });
});
