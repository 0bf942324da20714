// The Ask window before its first question: three ways to start.
import { useLocale } from '../../../i18n';

export function AskEmptyState({ onAnalyzeScreen, onAskQuestion, includeListenContext, onToggleListenContext, screenDisabled }: { onAnalyzeScreen: () => void; onAskQuestion: () => void; includeListenContext: boolean; onToggleListenContext: () => void; screenDisabled?: boolean }) {
  const { t } = useLocale();
  return (
    <div className="ask-start-cards">
      <button type="button" className="ask-start-card" onClick={onAnalyzeScreen} disabled={screenDisabled}>
        <span className="ask-start-title">{t('context', 'ask_start_screen_title', 'Analyze my screen')}</span>
        <span className="ask-start-desc">{t('context', 'ask_start_screen_desc', 'Vrix captures the screen you chose and answers what it shows: an exercise, a question, an error.')}</span>
      </button>
      <button type="button" className="ask-start-card" onClick={onAskQuestion}>
        <span className="ask-start-title">{t('context', 'ask_start_question_title', 'Ask a question')}</span>
        <span className="ask-start-desc">{t('context', 'ask_start_question_desc', 'Type it in the field below and press Enter.')}</span>
      </button>
      <button type="button" className="ask-start-card" aria-pressed={includeListenContext} onClick={onToggleListenContext}>
        <span className="ask-start-title">
          {t('context', 'ask_start_listen_title', 'Use what Listen heard')}
          <span className={['ask-start-state', includeListenContext ? 'is-on' : ''].filter(Boolean).join(' ')}>{includeListenContext ? t('context', 'ask_start_on', 'On') : t('context', 'ask_start_off', 'Off')}</span>
        </span>
        <span className="ask-start-desc">{t('context', 'ask_start_listen_desc', 'Your CV, documents and the recent transcript are added to your questions.')}</span>
      </button>
    </div>
  );
}
