// The diagnostics record of a session, fed by the session's events.
import { useCallback, useEffect, useRef, useState } from 'react';
import { realtimeApi } from '../../bridge/api/realtime';
import { useSubscriptions } from '../../bridge/use_subscriptions';
import type { AnswerChunk, AnswerEnd } from '../../bridge/types';
import type { TranscriptItem } from '../../bridge/commands';
import { answerErrorChange, applyChange, applyLevel, INITIAL_DIAGNOSTICS, type DiagnosticsChange, type ListenDiagnosticsState } from './diagnostics';

const blank = (v: unknown) => typeof v !== 'string' || v.trim() === '';

export function useListenDiagnostics(windowListening: boolean): ListenDiagnosticsState {
  const [state, setState] = useState<ListenDiagnosticsState>(INITIAL_DIAGNOSTICS);
  const listening = useRef(windowListening);
  // Each connect or disconnect makes an earlier recent-transcript read stale.
  const epoch = useRef(0);
  const add = useSubscriptions();

  const request = useCallback((change: DiagnosticsChange) => setState((s) => applyChange(s, change, listening.current)), []);

  const checkRecentTranscript = useCallback(() => {
    const at = epoch.current;
    realtimeApi.getRecentTranscript().then(
      (texts) => {
        if (at !== epoch.current || !Array.isArray(texts) || !texts.some((t) => !blank(t))) return;
        setState((s) => (s.transcript === 'waiting' ? { ...s, transcript: 'received' } : s));
      },
      (e) => console.error('❌ get_recent_transcript failed', e),
    );
  }, []);

  useEffect(() => {
    const was = listening.current;
    listening.current = windowListening;
    if (windowListening && !was) checkRecentTranscript();
  }, [windowListening, checkRecentTranscript]);

  useEffect(() => {
    const transcript = (item: TranscriptItem) => {
      if (!blank(item?.text)) request({ field: 'transcript', value: 'received' });
    };
    add(
      realtimeApi.onConnected(() => {
        epoch.current += 1;
        setState(INITIAL_DIAGNOSTICS);
        if (!listening.current) {
          listening.current = true;
          checkRecentTranscript();
        }
      }),
    );
    add(
      realtimeApi.onDisconnected(() => {
        epoch.current += 1;
        listening.current = false;
      }),
    );
    add(realtimeApi.onMicLevel((level) => setState((s) => applyLevel(s, level, listening.current))));
    add(realtimeApi.onMicNoSignal(() => request({ field: 'audio', value: 'no_data' })));
    add(realtimeApi.onSystemAudioNoSignal(() => request({ field: 'audio', value: 'no_data' })));
    add(realtimeApi.onMicCaptureFailed(() => request({ field: 'audio', value: 'failed' })));
    add(realtimeApi.onSystemAudioCaptureDied(() => request({ field: 'audio', value: 'failed' })));
    add(realtimeApi.onTranscriptDelta(transcript));
    add(realtimeApi.onTranscriptFinal(transcript));
    add(realtimeApi.onAnswerStart(() => request({ field: 'answer', value: 'generating' })));
    add(
      realtimeApi.onAnswerChunk((c: AnswerChunk) => {
        if (!blank(c?.accumulated)) request({ field: 'answer', value: 'streaming' });
      }),
    );
    add(realtimeApi.onAnswerEnd((e: AnswerEnd) => request({ field: 'answer', value: blank(e?.answer) ? 'waiting' : 'received' })));
    add(realtimeApi.onAnswerInterrupted(() => request({ field: 'answer', value: 'waiting' })));
    add(realtimeApi.onAnswerError((text) => request(answerErrorChange(text))));
    add(realtimeApi.onTransportInterrupted(() => setState((s) => (s.interrupted ? s : { ...s, interrupted: true }))));
  }, [add, request, checkRecentTranscript]);

  return state;
}
