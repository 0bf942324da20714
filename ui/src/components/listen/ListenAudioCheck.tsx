// The "Test audio" section: start or stop a test and see the level of what arrives.
import type { AudioCheckStatus } from '../../bridge/types';
import type { Translate } from './useListenSession';

export function LevelMeter({ t, level }: { t: Translate; level: number }) {
  const value = Math.round(Math.max(0, Math.min(1, level)) * 100);
  const width = Math.min(100, Math.sqrt(Math.max(0, level)) * 180);
  return (
    <div className="listen-level" role="meter" aria-label={t('listen', 'audio_check_level', 'Audio level')} aria-valuemin={0} aria-valuemax={100} aria-valuenow={value}>
      <div className="listen-level-bar" style={{ width: `${width}%` }} />
    </div>
  );
}

export interface AudioCheckView {
  status: AudioCheckStatus;
  starting: boolean;
  attempted: boolean;
  start: () => Promise<void>;
  stop: () => Promise<void>;
}

function statusLine(t: Translate, v: AudioCheckView): string | null {
  if (v.status.failed) return t('listen', 'audio_check_failed', 'Unable to test. Check the device and its permissions.');
  if (v.starting) return t('listen', 'audio_check_starting', 'Opening audio source…');
  if (v.status.detected) return t('listen', 'audio_check_detected', 'Signal detected. You can start Listen.');
  if (v.status.active) return t('listen', 'audio_check_waiting', 'Waiting for sound…');
  if (v.attempted) return t('listen', 'audio_check_silent', 'No signal detected. You can still start Listen.');
  return null;
}

export function ListenAudioCheck({ t, check, source, disabled }: { t: Translate; check: AudioCheckView; source: 'system' | 'mic'; disabled: boolean }) {
  const running = check.status.active || check.starting;
  const run = () => void check.start();
  const stop = () => void check.stop().catch((e) => console.error('❌ Audio test stop failed', e));
  if (!check.attempted) {
    return (
      <div className="listen-audio-check">
        <button type="button" className="listen-button" disabled={disabled} onClick={run}>
          {t('listen', 'audio_check_run', 'Start the test')}
        </button>
        <p className="listen-muted">{t('listen', 'audio_check_optional', 'This test is optional and stays on your computer: nothing is sent.')}</p>
      </div>
    );
  }
  const line = statusLine(t, check);
  return (
    <div className="listen-audio-check">
      <div className="listen-audio-check-row">
        <span>{source === 'system' ? t('listen', 'audio_check_system', 'System audio') : t('listen', 'audio_check_mic', 'Microphone')}</span>
        <button type="button" className="listen-button" disabled={disabled} onClick={running ? stop : run}>
          {running ? t('listen', 'audio_check_stop', 'Stop test') : t('listen', 'audio_check_run', 'Start the test')}
        </button>
      </div>
      {(running || check.status.received || check.status.failed) && <LevelMeter t={t} level={check.status.level} />}
      {line && <p className="listen-audio-check-status">{line}</p>}
      {running && (
        <p className="listen-muted">
          {source === 'system'
            ? t('listen', 'audio_check_play', 'Play sound through your meeting output. Stops after 15 s.')
            : t('listen', 'audio_check_speak', 'Speak for a few seconds. Stops automatically after 15 s.')}
        </p>
      )}
    </div>
  );
}
