// Set-up, step 1: what the user prepares for, and what the counterpart should know.
import { useLocale } from '../../i18n';
import { MEETING_SITUATIONS, type PracticeKind } from './practiceTypes';
import { canGoOn, fieldVisibility, isWebLink, type SetupFields } from './setupForm';

interface Props {
  fields: SetupFields;
  onChange: (change: Partial<SetupFields>) => void;
  onKind: (kind: PracticeKind) => void;
  meetingDocuments: boolean;
  onContinue: () => void;
  onPrepare: () => void;
  onProgress: () => void;
}

export function SetupStep1({ fields, onChange, onKind, meetingDocuments, onContinue, onPrepare, onProgress }: Props) {
  const { t } = useLocale();
  const visible = fieldVisibility(fields.kind, fields.situation);
  const ready = canGoOn(fields);
  const badLink = visible.company && !isWebLink(fields.link);
  return (
    <div className="practice-form" data-step="1">
      <div className="practice-form-head">
        <h2>{t('training', 'kind')}</h2>
        <span className="practice-step-count">1 / 2</span>
        <button type="button" className="practice-link-button" onClick={onProgress}>
          {t('training', 'practice_tab_progress')}
        </button>
      </div>
      <div className="practice-chips" role="group" aria-label={t('training', 'kind')}>
        {(['interview', 'meeting'] as const).map((k) => (
          <button key={k} type="button" className="practice-chip" data-kind={k} aria-pressed={fields.kind === k} onClick={() => onKind(k)}>
            {t('training', k)}
          </button>
        ))}
      </div>

      {visible.meeting && (
        <>
          <div className="practice-field" role="group" aria-label={t('training', 'practice_meeting_situation')}>
            <span className="practice-label">{t('training', 'practice_meeting_situation')}</span>
            <div className="practice-chips">
              {MEETING_SITUATIONS.map((s) => (
                <button key={s} type="button" className="practice-chip" data-situation={s} aria-pressed={fields.situation === s} onClick={() => onChange({ situation: s })}>
                  {t('training', `practice_situation_${s}`)}
                </button>
              ))}
            </div>
          </div>
          <label className="practice-field">
            <span className="practice-label">{t('training', 'practice_meeting_counterpart')}</span>
            <input
              className="practice-input"
              name="counterpart"
              maxLength={300}
              value={fields.counterpart}
              placeholder={t('training', `practice_counterpart_${fields.situation}`)}
              onChange={(e) => onChange({ counterpart: e.target.value })}
            />
          </label>
          <label className="practice-field">
            <span className="practice-label">{t('training', 'practice_meeting_objective')}</span>
            <input
              className="practice-input"
              name="objective"
              maxLength={600}
              value={fields.objective}
              placeholder={t('training', `practice_objective_${fields.situation}`)}
              onChange={(e) => onChange({ objective: e.target.value })}
            />
          </label>
        </>
      )}

      {visible.company && (
        <fieldset className="practice-fieldset">
          <legend className="practice-label">{t('training', 'practice_section_company')}</legend>
          <label className="practice-field">
            <span className="practice-label">{t('training', 'practice_company')}</span>
            <input className="practice-input" name="company" value={fields.company} onChange={(e) => onChange({ company: e.target.value })} />
          </label>
          <label className="practice-field">
            <span className="practice-label">{t('training', 'practice_link')}</span>
            <input
              className="practice-input"
              name="link"
              type="url"
              inputMode="url"
              value={fields.link}
              aria-invalid={badLink}
              onChange={(e) => onChange({ link: e.target.value })}
            />
            {badLink && <span className="practice-error-text">{t('training', 'practice_link_invalid')}</span>}
          </label>
          {visible.role && (
            <label className="practice-field">
              <span className="practice-label">{t('training', 'target')}</span>
              <input className="practice-input" name="role" value={fields.role} onChange={(e) => onChange({ role: e.target.value })} />
            </label>
          )}
        </fieldset>
      )}

      <label className="practice-field">
        <span className="practice-label">{t('training', 'practice_details_label')}</span>
        <textarea
          className="practice-input practice-textarea"
          name="details"
          maxLength={6000}
          value={fields.details}
          placeholder={t('training', visible.meeting ? 'practice_meeting_details_hint' : 'practice_details_hint')}
          onChange={(e) => onChange({ details: e.target.value })}
        />
        {visible.meeting && (
          <span className="practice-note">{t('training', meetingDocuments ? 'practice_meeting_docs_on' : 'practice_meeting_docs_none')}</span>
        )}
      </label>

      <div className="practice-actions">
        <button type="button" className="practice-button" disabled={!ready} onClick={onPrepare}>
          {t('training', 'practice_prep')}
        </button>
        <button type="button" className="practice-button practice-button-primary" disabled={!ready} onClick={onContinue}>
          {t('training', 'practice_continue')}
        </button>
      </div>
    </div>
  );
}
