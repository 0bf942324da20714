// The Ask toolbar's screen controls: the display picker (when there is more than one display), the
// "Analyze screen" button and the follow toggle.
import { Eye, EyeOff } from 'lucide-react';
import { useLocale } from '../../../i18n';
import type { MonitorInfo } from '../../../bridge/commands';
import { ToolbarIconButton } from './ToolbarIconButton';

export interface ScreenToolbarProps {
  monitors: readonly MonitorInfo[];
  monitorId: number | null;
  attention: boolean;
  following: boolean;
  // The following's last failure ("status_failed" when its status could not be read).
  error?: string | null;
  busy: boolean;
  requesting: boolean;
  onOpenPicker: () => void;
  onSelect: (id: number) => void;
  onAnalyze: () => void;
  onToggleFollow: () => void;
}

export function ScreenToolbar({ monitors, monitorId, attention, following, error, busy, requesting, onOpenPicker, onSelect, onAnalyze, onToggleFollow }: ScreenToolbarProps) {
  const { t } = useLocale();
  const label = t('context', 'screen_monitor', 'Screen to analyze');
  const missing = monitorId !== null && !monitors.some((m) => m.id === monitorId);
  return (
    <span className="screen-toolbar" data-following={following} data-error={error ?? undefined}>
      <span className="screen-divider" aria-hidden="true" />
      {monitors.length > 1 && (
        <select
          className={['screen-picker', attention ? 'is-pulsing' : ''].filter(Boolean).join(' ')}
          aria-label={label}
          data-tooltip={label}
          value={monitorId === null ? '' : String(monitorId)}
          disabled={busy || requesting}
          onMouseDown={onOpenPicker}
          onChange={(e) => e.target.value !== '' && onSelect(Number(e.target.value))}
        >
          {monitorId === null && (
            <option value="" disabled>
              {label}
            </option>
          )}
          {missing && (
            <option value={String(monitorId)} disabled>
              {t('context', 'screen_monitor_unavailable', 'Screen disconnected')}
            </option>
          )}
          {monitors.map((m, i) => (
            <option key={m.id} value={String(m.id)}>{`${i + 1}. ${m.name} · ${m.width}×${m.height}`}</option>
          ))}
        </select>
      )}
      <button type="button" className="screen-analyze" disabled={busy || requesting} onClick={onAnalyze}>
        {t('context', 'screen_analyze', 'Analyze screen')}
      </button>
      <ToolbarIconButton
        title={following ? t('context', 'screen_pause', 'Stop following my screen') : t('context', 'screen_follow', 'Follow my screen: a new capture is sent with each message')}
        active={following}
        disabled={busy}
        align="end"
        onClick={onToggleFollow}
      >
        {following ? <Eye size={15} aria-hidden="true" /> : <EyeOff size={15} aria-hidden="true" />}
      </ToolbarIconButton>
    </span>
  );
}
