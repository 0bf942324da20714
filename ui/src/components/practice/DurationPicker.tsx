// The planned length: three quick choices or a typed number of minutes.
import { Pencil } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { useLocale } from '../../i18n';
import { DURATION_PRESETS, MAX_DURATION, normaliseDuration, presetAfterCustom } from './setupForm';

export function DurationPicker({ value, onChange }: { value: number; onChange: (minutes: number) => void }) {
  const { t } = useLocale();
  const [custom, setCustom] = useState(false);
  const [typed, setTyped] = useState(String(value));
  const field = useRef<HTMLInputElement>(null);

  useEffect(() => {
    if (custom) field.current?.focus();
  }, [custom]);

  const label = `${t('training', 'practice_duration')} (min)`;
  if (custom) {
    const commit = () => {
      const minutes = normaliseDuration(typed);
      setTyped(String(minutes));
      onChange(minutes);
    };
    return (
      <div className="practice-field">
        <span className="practice-label">{label}</span>
        <div className="practice-row">
          <input
            ref={field}
            className="practice-input practice-duration-input"
            type="number"
            min={1}
            max={MAX_DURATION}
            value={typed}
            aria-label={label}
            onChange={(e) => {
              setTyped(e.target.value);
              onChange(normaliseDuration(e.target.value));
            }}
            onBlur={commit}
          />
          <span>min</span>
          <button
            type="button"
            className="practice-link-button"
            onClick={() => {
              const minutes = presetAfterCustom(normaliseDuration(typed));
              onChange(minutes);
              setCustom(false);
            }}
          >
            {t('training', 'practice_duration_presets')}
          </button>
        </div>
      </div>
    );
  }
  return (
    <div className="practice-field" role="group" aria-label={label}>
      <span className="practice-label">{label}</span>
      <div className="practice-chips">
        {DURATION_PRESETS.map((m) => (
          <button key={m} type="button" className="practice-chip" aria-pressed={value === m} onClick={() => onChange(m)}>
            {m}
          </button>
        ))}
        <button
          type="button"
          className="practice-chip"
          aria-pressed={!(DURATION_PRESETS as readonly number[]).includes(value)}
          aria-label={t('training', 'practice_duration_custom')}
          data-tooltip={t('training', 'practice_duration_custom')}
          onClick={() => {
            setTyped(String(value));
            setCustom(true);
          }}
        >
          <Pencil size={14} aria-hidden />
        </button>
      </div>
    </div>
  );
}
