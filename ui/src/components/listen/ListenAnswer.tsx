// An answer in one of two views: its key points as a numbered list, or the whole answer.
import { Markdown } from '../ai-elements/markdown/Markdown';
import { keyPointsOf } from './keyPoints';
import type { Translate } from './useListenSession';

export type AnswerView = 'cues' | 'full';

export interface ListenAnswerProps {
  t: Translate;
  answer: string;
  requestId: string;
  cues: string[];
  isAnswering: boolean;
  view: AnswerView;
  onViewChange: (view: AnswerView) => void;
  answerClassName?: string;
}

export function ListenAnswer({ t, answer, requestId, cues, isAnswering, view, onViewChange, answerClassName }: ListenAnswerProps) {
  const points = keyPointsOf(answer, cues, !isAnswering);
  const showPoints = view === 'cues' && points.length > 0;
  return (
    <div className="listen-answer" data-request-id={requestId}>
      <div role="group" className="listen-answer-views" aria-label={t('listen', 'answer_view_label', 'Answer display')}>
        <button type="button" aria-pressed={view === 'cues'} onClick={() => onViewChange('cues')}>
          {t('listen', 'answer_view_cues', 'Key points')}
        </button>
        <button type="button" aria-pressed={view === 'full'} onClick={() => onViewChange('full')}>
          {t('listen', 'answer_view_full', 'Full answer')}
        </button>
      </div>
      <div className="listen-answer-scroll" data-answer-scroll>
        {view === 'cues' && (
          <p className="listen-answer-cues-line">
            {points.length > 0
              ? t('listen', 'answer_cues_hint', 'Keep the thread, use your own words.')
              : isAnswering
                ? t('listen', 'answer_cues_pending', 'Key points appear when the answer is complete.')
                : t('listen', 'answer_cues_unavailable', 'No key points for this answer. The full answer is shown.')}
          </p>
        )}
        {showPoints ? (
          <ol className="listen-key-points">
            {points.map((p, i) => (
              <li key={i}>
                <Markdown text={p} />
              </li>
            ))}
          </ol>
        ) : (
          <div className={['listen-answer-text', answerClassName].filter(Boolean).join(' ')}>
            <Markdown text={answer} streaming={isAnswering} />
            {isAnswering && (
              <span className="listen-answer-caret" aria-hidden="true">
                |
              </span>
            )}
          </div>
        )}
      </div>
    </div>
  );
}
