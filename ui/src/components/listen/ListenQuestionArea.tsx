// The shown request: its question, live or pinned, the Answer/Retry control, its answer and the
// follow-up composer.
import { useState } from 'react';
import { realtimeApi } from '../../bridge/api/realtime';
import type { ListenRequest } from '../../bridge/commands';
import { ListenAnswer, type AnswerView } from './ListenAnswer';
import { ListenFollowUp } from './ListenFollowUp';
import { statusLabel } from './ListenRequestsPanel';
import type { ListenRequests } from './useListenRequests';
import type { Translate } from './useListenSession';

export interface ListenQuestionAreaProps {
  t: Translate;
  store: ListenRequests;
  request: ListenRequest;
  listening: boolean;
  paused: boolean;
  view: AnswerView;
  onViewChange: (view: AnswerView) => void;
  describeAnswerError: (text: string) => string;
  promoteFailed: boolean;
  setPromoteFailed: (failed: boolean) => void;
  // The question and answer to show when they differ from the request's (a translated answer's
  // original sections).
  shownQuestion?: string;
  shownAnswer?: string;
}

export function ListenQuestionArea({ t, store, request, listening, paused, view, onViewChange, describeAnswerError, promoteFailed, setPromoteFailed, shownQuestion, shownAnswer }: ListenQuestionAreaProps) {
  const question = shownQuestion ?? request.question;
  const answer = shownAnswer ?? request.answer;
  const [promoting, setPromoting] = useState(false);
  const askable = request.status === 'available' || request.status === 'queued' || request.status === 'incomplete';
  const generating = request.status === 'generating';

  const promote = async () => {
    if (promoting) return;
    setPromoteFailed(false);
    setPromoting(true);
    try {
      await realtimeApi.promoteRequest(request.id);
    } catch (e) {
      console.error('❌ promote_listen_request failed', e);
      setPromoteFailed(true);
    } finally {
      setPromoting(false);
    }
  };

  return (
    <section key={request.id} className="listen-question-area">
      {store.error !== null && (
        <p role="alert" className="listen-alert">
          {describeAnswerError(store.error)}
        </p>
      )}
      <header className="listen-question-header">
        <span className="listen-question-title">{t('listen', 'question_title', 'Question')}</span>
        {/* "Live" only while a session runs: after it stops nothing new comes to follow. */}
        {store.requests.length > 0 &&
          (store.following ? (
            listening && <span className="listen-live-badge" data-tooltip={t('listen', 'requests_live_hint', 'Vrix automatically shows the latest question.')}>
              <span className={generating ? 'listen-live-dot is-pulsing' : 'listen-live-dot'} aria-hidden="true" />
              {t('listen', 'requests_live_badge', 'Live')}
            </span>
          ) : (
            <button type="button" className="listen-follow-live no-drag" onClick={store.follow}>
              {t('listen', 'requests_follow', 'Back to live')}
            </button>
          ))}
      </header>
      <h2 className="listen-live-question">{question}</h2>
      {askable && (
        <div className="listen-request-row">
          <span className="listen-request-status">{statusLabel(t, request.status)}</span>
          <button type="button" className="no-drag" disabled={!listening || paused || promoting} onClick={() => void promote()}>
            {request.status === 'incomplete' ? t('listen', 'request_retry', 'Retry') : t('listen', 'request_answer', 'Answer')}
          </button>
        </div>
      )}
      {askable && promoteFailed && (
        <p role="alert" className="listen-alert">
          {t('listen', 'request_error', 'Could not queue this request. Check that Listen is running and try again.')}
        </p>
      )}
      {answer !== '' ? (
        <ListenAnswer t={t} answer={answer} requestId={request.id} cues={request.cues} followEligible={request.status === 'answered' && listening && !paused} isAnswering={generating} view={view} onViewChange={onViewChange} answerClassName="listen-live-answer" />
      ) : generating ? (
        <p className="listen-live-answer">{t('listen', 'generating_response', 'Generating response...')}</p>
      ) : null}
      <ListenFollowUp t={t} request={request} disabled={!listening || paused} onCreated={store.addAndSelect} onParent={store.select} onPin={store.select} />
    </section>
  );
}
