// Set-up, step 2: how the session runs.
import { Mic } from 'lucide-react';
import { useLocale } from '../../i18n';
import { languageNames } from '../../i18n/languages';
import { DurationPicker } from './DurationPicker';
import { MicDevicePicker } from './MicDevicePicker';
import type { MicDevice } from './useMicDevices';

export interface SessionSettings {
  depth: 1 | 2 | 3;
  ownQuestions: string;
  durationMinutes: number;
  language: string;
}

interface Props {
  settings: SessionSettings;
  onChange: (change: Partial<SessionSettings>) => void;
  devices: readonly MicDevice[];
  micDevice: string;
  onMicDevice: (id: string) => void;
  headphones: boolean;
  onHeadphones: (on: boolean) => void;
  failure: string | null;
  onStart: () => void;
  onBack: () => void;
}

export function failureText(failure: string): { key: string } {
  if (failure === 'practice_mic_denied' || failure === 'practice_mic_lost') return { key: failure };
  return { key: 'practice_error' };
}

export function SetupStep2(p: Props) {
  const { t } = useLocale();
  return (
    <div className="practice-form" data-step="2">
      <div className="practice-form-head">
        <h2>{t('training', 'practice_settings')}</h2>
        <span className="practice-step-count">2 / 2</span>
      </div>
      <div className="practice-field" role="group" aria-label={t('training', 'depth')}>
        <span className="practice-label">{t('training', 'depth')}</span>
        <div className="practice-chips">
          {([1, 2, 3] as const).map((d) => (
            <button key={d} type="button" className="practice-chip" data-depth={d} aria-pressed={p.settings.depth === d} onClick={() => p.onChange({ depth: d })}>
              {t('training', `depth_${d}`)}
            </button>
          ))}
        </div>
      </div>
      <label className="practice-field">
        <span className="practice-label">{t('training', 'practice_own_questions_label')}</span>
        <textarea
          className="practice-input practice-textarea"
          name="ownQuestions"
          maxLength={3000}
          value={p.settings.ownQuestions}
          placeholder={t('training', 'practice_own_questions_hint')}
          onChange={(e) => p.onChange({ ownQuestions: e.target.value })}
        />
      </label>
      <DurationPicker value={p.settings.durationMinutes} onChange={(durationMinutes) => p.onChange({ durationMinutes })} />
      <label className="practice-field">
        <span className="practice-label">{t('training', 'language')}</span>
        <select className="practice-input" name="language" value={p.settings.language} onChange={(e) => p.onChange({ language: e.target.value })}>
          {languageNames.map((l) => (
            <option key={l.code} value={l.code}>
              {l.name}
            </option>
          ))}
        </select>
      </label>
      <MicDevicePicker devices={p.devices} chosen={p.micDevice} onChoose={p.onMicDevice} headphones={p.headphones} onHeadphones={p.onHeadphones} />
      {p.failure && (
        <p className="practice-error-text" role="alert">
          {t('training', failureText(p.failure).key)}
        </p>
      )}
      <div className="practice-actions">
        <button type="button" className="practice-button" onClick={p.onBack}>
          {t('training', 'practice_prep_back')}
        </button>
        <button type="button" className="practice-button practice-button-primary" onClick={p.onStart}>
          <Mic size={16} aria-hidden />
          {t('training', p.failure ? 'practice_retry' : 'start')}
        </button>
      </div>
    </div>
  );
}
