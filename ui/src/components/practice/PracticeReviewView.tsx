// The review of a finished session: delivery statistics at once, the written review when the
// native side has it, progress against the sessions kept on this device, and the transcript.
import { RotateCcw } from 'lucide-react';
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { notesApi } from '../../bridge/api/notes';
import { practiceApi } from '../../bridge/api/practice';
import type { PracticeReview } from '../../bridge/commands';
import { useLocale } from '../../i18n';
import { logger } from '../../lib/logger';
import { trackEvent } from '../../lib/telemetry';
import { PracticeProgressView } from './PracticeProgressView';
import { PracticeTabs } from './PracticeTabs';
import { computeAnswerStats, formatMinutes } from './answerStats';
import { clearHistory, compareWith, historyEntry, loadHistory, previousEntry, saveHistoryEntry, type PracticeHistoryEntry } from './practiceHistory';
import { noteTags, reviewHtml, transcriptText } from './practiceNotes';
import { sessionToken } from './practiceRequests';
import type { PracticeBrief, TranscriptEntry } from './practiceTypes';

interface Props {
  brief: PracticeBrief;
  transcript: readonly TranscriptEntry[];
  onRestart: () => void;
  onRetryQuestion: (question: string) => void;
}

type Phase = 'loading' | 'error' | 'ready';

export function hasAnswers(transcript: readonly TranscriptEntry[]): boolean {
  return transcript.some((e) => e.role === 'user' && e.text.trim() !== '');
}

export function reviewTurns(transcript: readonly TranscriptEntry[]) {
  return transcript.filter((e) => e.text.trim() !== '').map((e) => ({ role: e.role, text: e.text.trim().slice(0, 8000) }));
}

export function PracticeReviewView({ brief, transcript, onRestart, onRetryQuestion }: Props) {
  const { t } = useLocale();
  const isRetry = brief.focusQuestion !== undefined;
  const answered = hasAnswers(transcript);
  const stats = useMemo(() => computeAnswerStats(transcript, brief.language), [transcript, brief.language]);
  // Fixed when the review opens: its id, and the session it is compared with.
  const [openedAt] = useState(() => Date.now());
  const [history, setHistory] = useState<PracticeHistoryEntry[]>(loadHistory);
  const [previous] = useState(() => (isRetry ? null : previousEntry(history, { kind: brief.kind, language: brief.language })));
  const comparison = stats && previous ? compareWith(stats, previous) : null;
  const [phase, setPhase] = useState<Phase>('loading');
  const [review, setReview] = useState<PracticeReview | null>(null);
  const [tab, setTab] = useState('summary');
  const [save, setSave] = useState<'idle' | 'saving' | 'saved' | 'failed'>('idle');
  const run = useRef(0);

  const load = useCallback(async () => {
    if (!answered) return;
    const mine = ++run.current;
    setPhase('loading');
    try {
      const token = await sessionToken();
      const result = await practiceApi.reviewPractice(
        {
          kind: brief.kind,
          language: brief.language,
          target: brief.target,
          ...(brief.context ? { context: brief.context } : {}),
          ...(brief.documents ? { documents: brief.documents } : {}),
          ...(brief.companyBrief ? { companyBrief: brief.companyBrief } : {}),
          turns: reviewTurns(transcript),
          ...(previous?.priorities.length ? { previousPriorities: previous.priorities } : {}),
        },
        token,
      );
      if (run.current !== mine) return;
      setReview(result);
      setPhase('ready');
      if (!isRetry && stats) setHistory(saveHistoryEntry(historyEntry(String(openedAt), Date.now(), brief, stats, result)));
      trackEvent('practice.review_generated', { ok: true });
    } catch (e) {
      if (run.current !== mine) return;
      logger.warn('Practice review failed', { error: e });
      setPhase('error');
      trackEvent('practice.review_generated', { ok: false });
    }
  }, [answered, brief, transcript, previous, isRetry, stats, openedAt]);

  useEffect(() => {
    void load();
    return () => {
      run.current += 1;
    };
  }, [load]);

  const labels = {
    answers: t('training', 'practice_stat_answers'),
    average: t('training', 'practice_stat_average'),
    longest: t('training', 'practice_stat_longest'),
    pace: t('training', 'practice_stat_pace'),
    wpm: t('training', 'practice_stat_wpm'),
    strengths: t('training', 'practice_strengths'),
    gaps: t('training', 'practice_gaps'),
    priorities: t('training', 'practice_priorities'),
    questions: t('training', 'practice_questions'),
    worthReplay: t('training', 'practice_worth_replay'),
  };
  const you = t('training', 'you');

  const saveNote = async () => {
    if (!review) return;
    setSave('saving');
    try {
      await notesApi.createNote(
        `${t('training', 'title')} — ${brief.target}`,
        reviewHtml(review, stats, labels),
        noteTags('practice', brief.kind),
        'manual',
        'ready',
        transcriptText(transcript, you),
      );
      setSave('saved');
      trackEvent('practice.review_saved');
    } catch (e) {
      logger.warn('Saving the review failed', { error: e });
      setSave('failed');
    }
  };

  const tabs = [
    { id: 'summary', label: t('training', 'practice_tab_summary') },
    { id: 'feedback', label: t('training', 'practice_tab_feedback') },
    { id: 'questions', label: t('training', 'practice_questions') },
    ...(isRetry ? [] : [{ id: 'progress', label: t('training', 'practice_tab_progress') }]),
    { id: 'transcript', label: t('training', 'practice_transcript') },
  ];

  const empty = <p className="practice-note" data-review="empty">{t('training', 'practice_review_empty')}</p>;
  const status =
    phase === 'loading' ? (
      <p className="practice-note" data-review="loading">{t('training', 'practice_review_loading')}</p>
    ) : phase === 'error' ? (
      <div className="practice-row" data-review="error">
        <p className="practice-error-text" role="alert">
          {t('training', 'practice_review_error')}
        </p>
        <button type="button" className="practice-button" onClick={() => void load()}>
          {t('training', 'practice_retry')}
        </button>
      </div>
    ) : null;

  const list = (title: string, items: readonly string[] | undefined) =>
    items && items.length > 0 ? (
      <div className="practice-column">
        <h3>{title}</h3>
        <ul>
          {items.map((s, i) => (
            <li key={i}>{s}</li>
          ))}
        </ul>
      </div>
    ) : null;

  const panel = () => {
    if (tab === 'transcript') {
      return (
        <ol className="practice-transcript">
          {transcript
            .filter((e) => e.text.trim() !== '')
            .map((e, i) => (
              <li key={i} data-role={e.role}>
                <span className="practice-speaker">{e.role === 'user' ? you : 'Vrix'}</span>
                <p>{e.text}</p>
              </li>
            ))}
        </ol>
      );
    }
    if (!answered) return empty;
    if (tab === 'summary') {
      return (
        <>
          {stats && (
            <div className="practice-stats">
              <h3>{t('training', 'practice_stats_title')}</h3>
              <div className="practice-tiles">
                <div className="practice-tile" data-stat="answers">
                  <span>{labels.answers}</span>
                  <strong>{stats.answers}</strong>
                </div>
                <div className="practice-tile" data-stat="average">
                  <span>{labels.average}</span>
                  <strong>{formatMinutes(stats.averageMs)}</strong>
                </div>
                <div className="practice-tile" data-stat="longest">
                  <span>{labels.longest}</span>
                  <strong>{formatMinutes(stats.longestMs)}</strong>
                </div>
                <div className="practice-tile" data-stat="pace">
                  <span>{labels.pace}</span>
                  <strong>{stats.wordsPerMinute !== null ? `${stats.wordsPerMinute} ${labels.wpm}` : '—'}</strong>
                </div>
              </div>
              {stats.hints.map((h) => (
                <p key={h} className="practice-note" data-hint={h}>
                  {t('training', `practice_hint_${h}`)}
                </p>
              ))}
            </div>
          )}
          {status}
          {review && <p className="practice-paragraph">{review.summary}</p>}
        </>
      );
    }
    if (tab === 'feedback') {
      return (
        <>
          {status}
          <div className="practice-columns">
            {list(labels.strengths, review?.strengths)}
            {list(labels.gaps, review?.gaps)}
            {list(labels.priorities, review?.priorities)}
          </div>
        </>
      );
    }
    if (tab === 'questions') {
      return (
        <>
          {status}
          <div className="practice-question-cards">
            {review?.questions.map((q, i) => {
              const retryLabel = t('training', 'retry_question');
              return (
                <div key={i} className="practice-card practice-question-card">
                  <p className="practice-clamp-2">{q.question}</p>
                  <button
                    type="button"
                    className={`practice-icon-button${q.retry ? ' practice-highlight' : ''}`}
                    aria-label={retryLabel}
                    data-tooltip={q.retry ? `${retryLabel} — ${labels.worthReplay}` : undefined}
                    onClick={() => onRetryQuestion(q.question)}
                  >
                    <RotateCcw size={14} aria-hidden />
                  </button>
                  <p className="practice-clamp-3 practice-note">{q.note}</p>
                </div>
              );
            })}
          </div>
        </>
      );
    }
    return (
      <PracticeProgressView
        history={history}
        previous={previous}
        comparison={comparison}
        followUp={review?.followUp}
        onClear={() => {
          clearHistory();
          setHistory([]);
        }}
      />
    );
  };

  return (
    <div className="practice-view" data-view="review">
      <h2 className="practice-view-title">{t('training', 'review')}</h2>
      <PracticeTabs tabs={tabs} selected={tab} onSelect={setTab} />
      {save === 'failed' && (
        <p className="practice-error-text" role="alert">
          {t('training', 'save_error')}
        </p>
      )}
      <div className="practice-tab-panel" role="tabpanel" data-panel={tab}>
        {panel()}
      </div>
      <div className="practice-actions">
        <button type="button" className="practice-button" onClick={onRestart}>
          {t('training', 'restart')}
        </button>
        {review && (
          <button type="button" className="practice-button practice-button-primary" disabled={save === 'saving' || save === 'saved'} onClick={() => void saveNote()}>
            {t('training', save === 'saved' ? 'saved' : 'save')}
          </button>
        )}
      </div>
    </div>
  );
}

