// The header's status control and the popover with the three checks of the session.
import { useWindowPopover } from '../../hooks/useWindowPopover';
import { diagnosticsHelpKeys, ROW_FALLBACKS, rowValueKey, type ListenDiagnosticsState } from './diagnostics';
import { HELP_TEXTS, statusControl, type SessionFlags } from './status';
import type { Translate } from './useListenSession';

const ROWS = [
  { field: 'audio', key: 'diagnostics.audio', fallback: 'Audio' },
  { field: 'transcript', key: 'diagnostics.transcript', fallback: 'Transcription' },
  { field: 'answer', key: 'diagnostics.answer', fallback: 'Answer' },
] as const;

export function ListenDiagnostics({ t, diagnostics, flags }: { t: Translate; diagnostics: ListenDiagnosticsState; flags: SessionFlags }) {
  const { open, toggle, ref } = useWindowPopover();
  const control = statusControl(diagnostics, flags);
  return (
    <div className="listen-status no-drag" ref={ref}>
      <button
        type="button"
        className={`listen-status-control${control.pulsing ? ' pulsing' : ''}`}
        data-tooltip={t('listen', 'diagnostics.hint', 'Listen status. Click to check the audio, the transcript and the answers.')}
        aria-expanded={open}
        onClick={toggle}
      >
        <span className={`listen-dot ${control.dot}`} aria-hidden="true" />
        <span className="listen-status-label">{t('listen', control.key, control.fallback)}</span>
      </button>
      {open && (
        <div className="listen-popover listen-diagnostics" role="dialog" aria-label={t('listen', 'diagnostics.title', 'Listen status')}>
          <h2>{t('listen', 'diagnostics.title', 'Listen status')}</h2>
          <dl>
            {ROWS.map((row) => {
              const key = rowValueKey(diagnostics, row.field, flags.listening, flags.paused);
              return (
                <div key={row.field} className="listen-diagnostics-row" data-field={row.field}>
                  <dt>{t('listen', row.key, row.fallback)}</dt>
                  <dd className={diagnostics[row.field] === 'failed' ? 'failed' : undefined}>{t('listen', key, ROW_FALLBACKS[key] ?? key)}</dd>
                </div>
              );
            })}
          </dl>
          <p className="listen-muted">
            {t('listen', 'diagnostics.evidence', 'These indicators confirm what was received during this session. Silence alone does not indicate a failure.')}
          </p>
          {diagnosticsHelpKeys(diagnostics).map((key) => (
            <p key={key} className="listen-help">
              {t('listen', key, HELP_TEXTS[key] ?? '')}
            </p>
          ))}
        </div>
      )}
    </div>
  );
}
