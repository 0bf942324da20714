// The follow-up composer under an answer: the request's suggestions and a free question, each
// creating a follow-up request that is shown at once.
import { useEffect, useLayoutEffect, useRef, useState, type FormEvent } from 'react';
import { realtimeApi } from '../../bridge/api/realtime';
import type { ListenRequest } from '../../bridge/commands';
import type { Translate } from './useListenSession';

export const FOLLOW_UP_MAX = 1_000;
const PADDING_VAR = '--listen-follow-up-space';

export interface ListenFollowUpProps {
  t: Translate;
  request: ListenRequest;
  disabled: boolean;
  onCreated: (record: ListenRequest) => void;
  onParent: (parentId: string) => void;
  onPin: (id: string) => void;
}

export function ListenFollowUp({ t, request, disabled, onCreated, onParent, onPin }: ListenFollowUpProps) {
  const [input, setInput] = useState('');
  const [sending, setSending] = useState(false);
  const [failed, setFailed] = useState(false);
  const alive = useRef(true);
  const busy = useRef(false);
  const root = useRef<HTMLDivElement>(null);

  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);

  // The answer area keeps room for the composer that floats over its bottom.
  useLayoutEffect(() => {
    const el = root.current;
    const area = el?.parentElement;
    if (!el || !area) return;
    const publish = () => area.style.setProperty(PADDING_VAR, `${el.offsetHeight + 24}px`);
    publish();
    const observer = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(publish);
    observer?.observe(el);
    return () => {
      observer?.disconnect();
      area.style.removeProperty(PADDING_VAR);
    };
  }, []);

  const send = async (text: string) => {
    const instruction = text.trim();
    if (disabled || busy.current || instruction === '') return;
    busy.current = true;
    onPin(request.id);
    setSending(true);
    setFailed(false);
    try {
      const created = await realtimeApi.followUp(request.id, instruction);
      if (!alive.current) return;
      setInput('');
      onCreated(created);
    } catch (e) {
      console.error('❌ follow_up_listen_request failed', e);
      if (alive.current) setFailed(true);
    } finally {
      busy.current = false;
      if (alive.current) setSending(false);
    }
  };

  const submit = (e: FormEvent) => {
    e.preventDefault();
    void send(input);
  };

  const canFollow = (request.status === 'answered' || request.status === 'incomplete') && request.answer.trim() !== '';
  const off = disabled || sending;
  const placeholder = t('listen', 'follow_placeholder', 'Ask a follow-up about this answer…');
  return (
    <div ref={root} className="listen-follow-up no-drag">
      {request.parentId && (
        <button type="button" className="listen-follow-parent" onClick={() => onParent(request.parentId!)}>
          {t('listen', 'follow_parent', 'Original answer')}
        </button>
      )}
      {canFollow && (
        <>
          {request.suggestions.length > 0 && (
            <div className="listen-suggestions">
              {request.suggestions.map((s, i) => (
                <button key={i} type="button" disabled={off} onClick={() => void send(s.instruction)}>
                  {s.label}
                </button>
              ))}
            </div>
          )}
          <form className="listen-follow-form" onSubmit={submit}>
            <input
              value={input}
              maxLength={FOLLOW_UP_MAX}
              disabled={off}
              placeholder={placeholder}
              aria-label={placeholder}
              onChange={(e) => setInput(e.target.value.slice(0, FOLLOW_UP_MAX))}
            />
            <button type="submit" disabled={off || input.trim() === ''}>
              {t('listen', 'follow_send', 'Send')}
            </button>
          </form>
        </>
      )}
      {failed && (
        <p role="alert" className="listen-alert">
          {t('listen', 'request_error', 'Could not queue this request. Check that Listen is running and try again.')}
        </p>
      )}
    </div>
  );
}
