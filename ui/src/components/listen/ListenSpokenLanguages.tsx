// The spoken-language chips of the session settings: Automatic, or any of the twelve languages.
import { languageNames } from '../../i18n/languages';
import type { SpokenLanguages } from './useSpokenLanguages';
import type { Translate } from './useListenSession';

export function ListenSpokenLanguages({ t, spoken, disabled }: { t: Translate; spoken: SpokenLanguages; disabled: boolean }) {
  const off = disabled || spoken.pending || !spoken.loaded;
  return (
    <div className="listen-spoken-languages">
      <p className="listen-hint">{t('listen', 'spoken_languages_hint', 'Choose one or more languages before starting Listen.')}</p>
      {spoken.error && (
        <p role="alert" className="listen-alert">
          {t('listen', 'spoken_languages_error', 'Could not load or save languages. Please try again.')}
        </p>
      )}
      {!spoken.loaded && !spoken.pending && (
        <button type="button" className="listen-button" onClick={spoken.retry}>
          {t('common', 'retry', 'Retry')}
        </button>
      )}
      <div className="listen-mode-pills" role="group" aria-label={t('listen', 'spoken_languages_label', 'Spoken languages')}>
        <button type="button" className="listen-pill" disabled={off} aria-pressed={spoken.loaded && spoken.languages.length === 0} onClick={() => spoken.choose(null)}>
          {t('listen', 'spoken_languages_auto', 'Automatic')}
        </button>
        {languageNames.map(({ code, name }) => (
          <button key={code} type="button" className="listen-pill" lang={code} disabled={off} aria-pressed={spoken.loaded && spoken.languages.includes(code)} onClick={() => spoken.choose(code)}>
            {name}
          </button>
        ))}
      </div>
    </div>
  );
}
