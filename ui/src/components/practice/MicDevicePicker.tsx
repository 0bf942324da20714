// Which microphone, and whether the user wears headphones (then they may talk over the interviewer).
import { useLocale } from '../../i18n';
import type { MicDevice } from './useMicDevices';

export const HEADPHONES_KEY = 'vrix.practice.headphones';

export function storedHeadphones(): boolean {
  try {
    return localStorage.getItem(HEADPHONES_KEY) === 'true';
  } catch {
    return false;
  }
}

export function storeHeadphones(on: boolean): void {
  try {
    localStorage.setItem(HEADPHONES_KEY, on ? 'true' : 'false');
  } catch {
    // Only the choice is lost.
  }
}

interface Props {
  devices: readonly MicDevice[];
  chosen: string;
  onChoose: (id: string) => void;
  headphones: boolean;
  onHeadphones: (on: boolean) => void;
}

export function MicDevicePicker({ devices, chosen, onChoose, headphones, onHeadphones }: Props) {
  const { t } = useLocale();
  return (
    <div className="practice-field">
      <span className="practice-label">{t('training', 'practice_mic_device')}</span>
      {devices.length > 1 && (
        <select className="practice-input" aria-label={t('training', 'practice_mic_device')} value={chosen} onChange={(e) => onChoose(e.target.value)}>
          <option value="">{t('training', 'practice_mic_default')}</option>
          {devices.map((d) => (
            <option key={d.id} value={d.id}>
              {d.label}
            </option>
          ))}
        </select>
      )}
      <div className="practice-chips" role="group">
        <button type="button" className="practice-chip" aria-pressed={!headphones} onClick={() => onHeadphones(false)}>
          {t('training', 'practice_audio_speakers')}
        </button>
        <button type="button" className="practice-chip" aria-pressed={headphones} onClick={() => onHeadphones(true)}>
          {t('training', 'practice_audio_headphones')}
        </button>
      </div>
      {headphones && <p className="practice-note">{t('training', 'practice_headphones_on')}</p>}
    </div>
  );
}
