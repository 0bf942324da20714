// An answer in one of two views: its key points as a numbered list, or the whole answer, readable
// at a glance and, once complete, followable by voice.
import { useMemo, useState } from 'react';
import { Markdown } from '../ai-elements/markdown/Markdown';
import { identifyAnswerLanguage } from './answerLanguage';
import { keyPointsOf } from './keyPoints';
import { ReadableAnswer } from './ReadableAnswer';
import { ReadingFollowControls } from './ReadingFollowControls';
import { useReadingFollow } from './useReadingFollow';
import type { Translate } from './useListenSession';
import { WordFollowText } from './WordFollowText';

export type AnswerView = 'cues' | 'full';

export interface ListenAnswerProps {
  t: Translate;
  answer: string;
  requestId: string;
  cues: string[];
  // The request is answered while listening and not paused.
  followEligible?: boolean;
  isAnswering: boolean;
  view: AnswerView;
  onViewChange: (view: AnswerView) => void;
  answerClassName?: string;
}

const MIN_TOKENS = 2;
const MAX_TOKENS = 1_000;

export function ListenAnswer({ t, answer, requestId, cues, followEligible = false, isAnswering, view, onViewChange, answerClassName }: ListenAnswerProps) {
  const points = keyPointsOf(answer, cues, !isAnswering);
  const showPoints = view === 'cues' && points.length > 0;
  const withTokens = view === 'full' && !isAnswering;
  const [reported, setReported] = useState<string[]>([]);
  const tokens = useMemo(() => (withTokens ? reported : []), [withTokens, reported]);
  const language = useMemo(() => (tokens.length >= MIN_TOKENS ? identifyAnswerLanguage(tokens) : null), [tokens]);
  const languageComputed = withTokens && tokens.length >= MIN_TOKENS;
  const eligible = followEligible && withTokens && tokens.length >= MIN_TOKENS && tokens.length <= MAX_TOKENS;
  const follow = useReadingFollow({ requestId, tokens, language, eligible });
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
            {withTokens ? (
              <WordFollowText answer={answer} cues={points} active={follow.status === 'active'} lastRead={follow.index} onTokens={setReported} />
            ) : (
              <ReadableAnswer answer={answer} cues={points} streaming={isAnswering} />
            )}
            {isAnswering && (
              <span className="listen-answer-caret" aria-hidden="true">
                |
              </span>
            )}
          </div>
        )}
      </div>
      {withTokens && (
        <ReadingFollowControls t={t} follow={follow} language={language} eligible={eligible} languageNoteDue={followEligible} languageComputed={languageComputed} />
      )}
    </div>
  );
}
