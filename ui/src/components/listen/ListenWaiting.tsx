// Listening, no question yet: what the window is waiting for, or what is wrong.
import type { ListenDiagnosticsState } from './diagnostics';
import type { ListenMode } from './modes';
import { waitingLines, type SessionFlags } from './status';
import type { Translate } from './useListenSession';

export function ListenWaiting({ t, diagnostics, flags, mode, onOpenTranscript }: { t: Translate; diagnostics: ListenDiagnosticsState; flags: SessionFlags; mode: ListenMode; onOpenTranscript?: () => void }) {
  const lines = waitingLines(diagnostics, flags, mode);
  return (
    <section className="listen-waiting" aria-live="polite">
      <p className="listen-waiting-first">
        <span className={`listen-dot ${lines.issue ? 'amber' : 'green'}`} aria-hidden="true" />
        {t('listen', lines.first.key, lines.first.fallback)}
      </p>
      <p className="listen-waiting-second">{t('listen', lines.second.key, lines.second.fallback)}</p>
      {lines.hint && <p className="listen-hint">{t('listen', lines.hint.key, lines.hint.fallback)}</p>}
      {onOpenTranscript && (
        <button type="button" className="listen-button no-drag" onClick={onOpenTranscript}>
          {t('listen', 'open_transcript', 'See what Vrix hears')}
        </button>
      )}
    </section>
  );
}
