// Progress over the sessions kept on this device.
import { useLocale } from '../../i18n';
import { formatMinutes } from './answerStats';
import type { Comparison, PracticeHistoryEntry } from './practiceHistory';

interface Props {
  history: readonly PracticeHistoryEntry[];
  previous: PracticeHistoryEntry | null;
  comparison: Comparison | null;
  followUp?: string;
  onClear: () => void;
}

export function PracticeProgressView({ history, previous, comparison, followUp, onClear }: Props) {
  const { t, language } = useLocale();
  const wpm = t('training', 'practice_stat_wpm');
  return (
    <div className="practice-progress" data-view="progress">
      {!previous && (
        <p className="practice-note" data-progress="none">
          {t('training', history.length ? 'practice_progress_none' : 'practice_progress_first')}
        </p>
      )}
      {previous && comparison && (
        <div className="practice-progress-compare">
          <h3>{t('training', 'practice_progress_vs_previous')}</h3>
          {comparison.averageMs !== 0 && (
            <p data-compare="average">
              {t('training', comparison.averageMs < 0 ? 'practice_progress_shorter' : 'practice_progress_longer')}: {formatMinutes(Math.abs(comparison.averageMs))}
            </p>
          )}
          {comparison.wordsPerMinute !== null && comparison.wordsPerMinute !== 0 && (
            <p data-compare="pace">
              {t('training', comparison.wordsPerMinute > 0 ? 'practice_progress_faster' : 'practice_progress_slower')}: {Math.abs(comparison.wordsPerMinute)} {wpm}
            </p>
          )}
        </div>
      )}
      {previous && previous.priorities.length > 0 && (
        <div className="practice-progress-priorities">
          <h3>{t('training', 'practice_progress_priorities')}</h3>
          <ul>
            {previous.priorities.map((p, i) => (
              <li key={i}>{p}</li>
            ))}
          </ul>
          {followUp && <p className="practice-paragraph">{followUp}</p>}
        </div>
      )}
      {history.length > 0 && (
        <div className="practice-progress-history">
          <h3>{t('training', 'practice_progress_history')}</h3>
          <ul className="practice-history-list">
            {history.slice(0, 10).map((e) => (
              <li key={e.id} className="practice-history-row" data-entry={e.id}>
                <span>
                  {new Date(e.at).toLocaleDateString(language)} — {e.target}
                </span>
                <span>
                  {e.answers} · {formatMinutes(e.averageMs)}
                  {e.wordsPerMinute !== null ? ` · ${e.wordsPerMinute} ${wpm}` : ''}
                </span>
              </li>
            ))}
          </ul>
          <p className="practice-note">{t('training', 'practice_progress_local')}</p>
          <button type="button" className="practice-link-button" onClick={onClear}>
            {t('training', 'practice_progress_clear')}
          </button>
        </div>
      )}
    </div>
  );
}
