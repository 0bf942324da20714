// The footer: the running session's pause, clock and stop; otherwise Start, Practice, the mode and
// the session settings.
import { useWindowPopover } from '../../hooks/useWindowPopover';
import { ListenAudioCheck, type AudioCheckView } from './ListenAudioCheck';
import { ListenModePicker, modeShortLabel, StartButton } from './ListenReady';
import { ListenResponsePreferences } from './ListenResponsePreferences';
import { ListenSpokenLanguages } from './ListenSpokenLanguages';
import type { SpokenLanguages } from './useSpokenLanguages';
import type { ListenMode } from './modes';
import { formatElapsed, HELP_TEXTS } from './status';
import type { Translate } from './useListenSession';

export interface ListenFooterProps {
  t: Translate;
  listening: boolean;
  isStarting: boolean;
  paused: boolean;
  interrupted: boolean;
  elapsed: number;
  readyShown: boolean;
  mode: ListenMode;
  audioSource: 'system' | 'mic';
  check: AudioCheckView;
  onStart: () => void;
  onStop: () => void;
  onTogglePause: () => void;
  onSelectMode: (m: ListenMode) => void;
  onPractice: () => void;
  contextSummary: string | null;
  spoken: SpokenLanguages;
}

export function ListenFooter(p: ListenFooterProps) {
  const { t } = p;
  const modePopover = useWindowPopover();
  const settingsPopover = useWindowPopover();
  if (p.listening) {
    return (
      <footer className="listen-footer">
        <div className="listen-session-pill">
          <button
            type="button"
            className="listen-icon-button"
            data-tooltip={p.paused ? t('listen', 'resume_tooltip', 'Resume questions/answers') : t('listen', 'pause_tooltip', 'Pause (transcription continues)')}
            aria-label={p.paused ? t('listen', 'resume_listen', 'Resume') : t('listen', 'pause_listen', 'Pause')}
            onClick={p.onTogglePause}
          >
            {p.paused ? '▶' : '❚❚'}
          </button>
          <span className="listen-clock" data-testid="listen-clock">
            {formatElapsed(p.elapsed)}
          </span>
          <button type="button" className="listen-stop" data-tooltip={t('listen', 'stop_tooltip', 'Stop recording')} aria-label={t('listen', 'stop_listen', 'Stop')} onClick={p.onStop}>
            ■
          </button>
        </div>
      </footer>
    );
  }
  return (
    <footer className="listen-footer">
      {p.interrupted && <p className="listen-help">{t('listen', 'network_interrupted', HELP_TEXTS.network_interrupted!)}</p>}
      <div className="listen-footer-row">
        {!p.readyShown && <StartButton t={t} isStarting={p.isStarting} onStart={p.onStart} blocked={p.spoken.pending} />}
        <button type="button" className="listen-button" disabled={p.isStarting} onClick={p.onPractice}>
          {t('training', 'open', 'Practice')}
        </button>
        {!p.readyShown && (
          <div className="listen-popover-anchor" ref={modePopover.ref}>
            <button type="button" className="listen-button" disabled={p.isStarting} aria-expanded={modePopover.open} onClick={modePopover.toggle}>
              {p.contextSummary !== null ? `${modeShortLabel(t, p.mode)} · ${p.contextSummary}` : modeShortLabel(t, p.mode)}
            </button>
            {modePopover.open && (
              <div className="listen-popover" role="dialog">
                <ListenModePicker t={t} mode={p.mode} onSelect={p.onSelectMode} disabled={p.isStarting} />
              </div>
            )}
          </div>
        )}
        <div className="listen-popover-anchor" ref={settingsPopover.ref}>
          <button type="button" className="listen-button" disabled={p.isStarting} aria-expanded={settingsPopover.open} onClick={settingsPopover.toggle}>
            {t('listen', 'session_settings', 'Settings')}
          </button>
          {settingsPopover.open && (
            <div className="listen-popover listen-settings" role="dialog">
              <h3>{t('listen', 'context.response_style_label', 'Response style')}</h3>
              <ListenResponsePreferences t={t} />
              <h3>{t('listen', 'spoken_languages_label', 'Spoken languages')}</h3>
              <ListenSpokenLanguages t={t} spoken={p.spoken} disabled={p.listening || p.isStarting} />
              <h3>{t('listen', 'audio_check_test', 'Test audio')}</h3>
              <ListenAudioCheck t={t} check={p.check} source={p.audioSource} disabled={p.isStarting} />
            </div>
          )}
        </div>
      </div>
    </footer>
  );
}
