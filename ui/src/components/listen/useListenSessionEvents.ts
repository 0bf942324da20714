// The one subscription of a Listen window to its session: every native session event goes into the
// window's session store, and the ends of a session act from here (saving each answered question,
// the end-of-session note, the capture-failure toasts). The session clock ticks here too.
import { useCallback, useEffect, useRef } from 'react';
import { useStore } from 'zustand';
import { authApi } from '../../bridge/api/auth';
import { notesApi } from '../../bridge/api/notes';
import { realtimeApi } from '../../bridge/api/realtime';
import { onSignal } from '../../bridge/api/subscribe';
import { windowApi } from '../../bridge/api/window';
import type { TranscriptItem } from '../../bridge/commands';
import { useSubscriptions } from '../../bridge/use_subscriptions';
import type { useConversations } from '../features/chat/useConversations';
import type { ListenSessionStore } from './listenSessionStore';
import { buildNoteQa, serializeNoteQa } from './noteQA';
import { isTimelineRow } from './timeline';
import { isTranscriptItem, noteTranscript, sourceOfAudio } from './transcript';
import { LONG_TOAST_MS, type ListenSessionServices } from './useListenSession';

const blank = (v: unknown) => typeof v !== 'string' || v.trim() === '';
const SESSION_STOPPED_EVENT = 'listen.session_stopped';

export interface ListenSessionEventsOptions {
  services: ListenSessionServices;
  rawSource: string;
  conversations: ReturnType<typeof useConversations>;
  refitAfter: (ms: number) => void;
  debugMetrics: boolean;
}

export function useListenSessionEvents(store: ListenSessionStore, options: ListenSessionEventsOptions): void {
  // The latest values for handlers subscribed once at mount.
  const latest = useRef(options);
  latest.current = options;
  const saving = useRef<Promise<void>>(Promise.resolve());

  const savePair = useCallback(
    (question: string, answer: string) => {
      const run = async () => {
        const { conversations: c } = latest.current;
        const now = Date.now();
        const user = { role: 'user', content: question, timestamp: now, type: 'audio' };
        const assistant = { role: 'assistant', content: answer, timestamp: now + 1, type: 'audio' };
        try {
          const id = store.getState().conversationId;
          if (!id) {
            const created = await c.createConversation(c.generateTitle([user]), 'listen', user);
            if (!created) throw new Error(c.error ?? 'create_conversation failed');
            store.getState().setConversationId(created.id);
            if (!(await c.addMessage(created.id, assistant))) throw new Error('add_message failed');
          } else if (!(await c.addMessage(id, user)) || !(await c.addMessage(id, assistant))) {
            throw new Error('add_message failed');
          }
        } catch (e) {
          console.error('Failed to persist Listen Q&A pair:', e);
        }
      };
      saving.current = saving.current.then(run, run);
    },
    [store],
  );

  const takeNote = useCallback(async () => {
    const { track: send, toast: show, t: tr } = latest.current.services;
    const ended = store.getState().takeLastEnded();
    const entries = store.getState().transcript;
    send(SESSION_STOPPED_EVENT, { durationSec: ended.elapsed, hadTranscript: entries.length > 0 });
    const text = noteTranscript(entries);
    if (text.trim() === '' || !store.getState().claimNote()) return;
    let qa: string | undefined;
    try {
      qa = serializeNoteQa(buildNoteQa(await realtimeApi.getRequests()));
    } catch (e) {
      console.error('❌ get_listen_requests failed', e);
      qa = undefined;
    }
    let token = '';
    try {
      token = (await authApi.getAuthState())?.token ?? '';
    } catch {
      // Signed out or unreachable: the note is still asked for, and the native side answers for it.
      token = '';
    }
    try {
      await notesApi.generateNoteFromTranscript(text, token, ended.elapsed, ended.startedAt ?? undefined, qa);
      send('notes.created_auto', { transcriptLength: text.length });
    } catch (e) {
      console.error('❌ generate_note_from_transcript failed', e);
      send('notes.create_auto_failed');
      show.error(tr('notes', 'generation_error', 'Generation error'));
    }
  }, [store]);

  const add = useSubscriptions();
  const { debugMetrics } = options;
  useEffect(() => {
    const session = () => store.getState();
    const onTranscript = (item: TranscriptItem) => {
      if (!isTranscriptItem(item)) return;
      session().transcriptItem(item, sourceOfAudio(latest.current.rawSource));
      if (item.isFinal) latest.current.refitAfter(100);
    };
    add(realtimeApi.onConnected(() => session().connected()));
    add(
      realtimeApi.onDisconnected(() => {
        session().disconnected();
        void takeNote();
      }),
    );
    add(realtimeApi.onTransportInterrupted(() => session().transportInterrupted()));
    add(
      realtimeApi.onQuestionPromoted((p) => {
        if (typeof p?.question === 'string') session().questionPromoted(p.question);
      }),
    );
    add(realtimeApi.onTranscriptDelta(onTranscript));
    add(realtimeApi.onTranscriptFinal(onTranscript));
    add(
      realtimeApi.onAnswerStart((p) => {
        session().answerStarted(typeof p?.question === 'string' ? p.question : '');
        latest.current.refitAfter(100);
      }),
    );
    add(
      realtimeApi.onAnswerChunk((p) => {
        if (typeof p?.accumulated !== 'string') return;
        session().answerChunk(p.accumulated);
        latest.current.refitAfter(50);
      }),
    );
    add(
      realtimeApi.onAnswerEnd((p) => {
        const question = typeof p?.question === 'string' ? p.question : '';
        const answer = blank(p?.answer) ? null : p.answer;
        session().answerEnded(question, answer);
        if (answer !== null) savePair(question, answer);
        latest.current.refitAfter(100);
      }),
    );
    add(
      realtimeApi.onAnswerError((text) => {
        const { t: tr, describeAnswerError } = latest.current.services;
        session().answerFailed(describeAnswerError ? describeAnswerError(String(text ?? '')) : tr('errors', 'listen_answer_error', 'An error occurred during the response.'));
      }),
    );
    add(realtimeApi.onAnswerInterrupted(() => session().answerInterrupted()));
    // Capture failures are told to the user; the native side decides whether the session goes on.
    const longError = (key: string, fallback: string) => () => {
      const { t: tr, toast: show } = latest.current.services;
      show.error(tr('errors', key, fallback), LONG_TOAST_MS);
    };
    add(
      realtimeApi.onMicCaptureFailed(
        longError('listen_mic_capture_died', 'Microphone capture stopped unexpectedly. Please restart Listen — if this keeps happening, check your microphone in System Settings.'),
      ),
    );
    add(
      realtimeApi.onSystemAudioCaptureDied(
        longError('listen_system_audio_capture_died', 'System audio capture stopped unexpectedly. Please restart Listen — if this keeps happening, try a different audio output device.'),
      ),
    );
    add(
      realtimeApi.onServiceUnavailable(() => {
        const { services, rawSource } = latest.current;
        services.toast.error(services.t('errors', 'listen_service_unavailable', 'Listen is temporarily unavailable on our side. Please try again in a few minutes.'), LONG_TOAST_MS);
        services.track('listen.service_unavailable', { audioSource: rawSource });
      }),
    );
    if (debugMetrics)
      add(
        realtimeApi.onQuestionTimeline((row) => {
          if (isTimelineRow(row)) session().timelineRow(row);
        }),
      );
    add(onSignal('listen:close-requested', () => void windowApi.closeListenWindow().catch((e) => console.error('❌ close_listen_window failed', e))));
  }, [add, debugMetrics, savePair, store, takeNote]);

  // The clock of the running session.
  const listening = useStore(store, (s) => s.listening);
  const startedAt = useStore(store, (s) => s.startedAt);
  useEffect(() => {
    if (!listening || startedAt === null) return;
    const tick = () => store.getState().tick();
    tick();
    const timer = setInterval(tick, 1_000);
    return () => clearInterval(timer);
  }, [listening, startedAt, store]);
}
