// The translation side panel: the language picker and the shown answer in the chosen language. It is
// mounted for the window's life, hidden while another panel shows.
import { languageNames } from '../../i18n/languages';
import { ReadableAnswer } from './ReadableAnswer';
import type { Translate } from './useListenSession';

export const NO_TRANSLATION = 'auto';

export function languageName(code: string): string {
  return languageNames.find((l) => l.code === code)?.name ?? code;
}

export interface ListenTranslatePanelProps {
  t: Translate;
  hidden: boolean;
  // The picker's language, none for "No translation".
  language: string | null;
  // The language the shown answer was translated into, none without a translation.
  target: string | null;
  question: string;
  answer: string;
  generating: boolean;
  onPick: (language: string | null) => void;
  onClose: () => void;
}

export function ListenTranslatePanel({ t, hidden, language, target, question, answer, generating, onPick, onClose }: ListenTranslatePanelProps) {
  const title = t('listen', 'translate', 'Translate');
  // A shown answer asked before a language was chosen has no translation: the panel then names
  // the chosen language and waits for the next answer, rather than asking for a language again.
  const shownLanguage = target ?? language;
  const translating = target !== null && generating;
  return (
    <aside className="listen-panel listen-translate no-drag" hidden={hidden} aria-label={title}>
      <header className="listen-panel-header listen-translate-header">
        <h2>{title}</h2>
        <select
          className="listen-translate-picker"
          aria-label={t('listen', 'translate_title', 'Translate responses')}
          value={language ?? ''}
          onChange={(e) => onPick(e.target.value === '' ? null : e.target.value)}
        >
          <option value="">{t('listen', 'no_translation', 'No translation')}</option>
          {languageNames.map((l) => (
            <option key={l.code} value={l.code}>
              {l.name}
            </option>
          ))}
        </select>
        <button type="button" className="listen-panel-close" aria-label={t('common', 'close', 'Close')} data-tooltip={t('common', 'close', 'Close')} onClick={onClose}>
          ×
        </button>
      </header>
      <div className="listen-panel-body listen-translate-body">
        {shownLanguage === null ? (
          <p className="listen-panel-empty">{t('listen', 'empty_translate_description', 'Choose a language above.')}</p>
        ) : (
          <>
            <span className="listen-translate-language">{languageName(shownLanguage)}</span>
            {question !== '' && (
              <p className="listen-translate-question">
                <strong>{t('listen', 'question_label', 'Question:')}</strong> {question}
              </p>
            )}
            {answer !== '' ? (
              <div className="listen-translate-answer">
                <ReadableAnswer answer={answer} streaming={translating} />
                {translating && (
                  <span className="listen-answer-caret" aria-hidden="true">
                    |
                  </span>
                )}
              </div>
            ) : translating ? (
              <p className="listen-panel-empty">{t('listen', 'generating_response', 'Generating response...')}</p>
            ) : (
              question === '' && <p className="listen-panel-empty">{t('listen', 'empty_translate_waiting', 'The translation will appear here.')}</p>
            )}
          </>
        )}
      </div>
    </aside>
  );
}
