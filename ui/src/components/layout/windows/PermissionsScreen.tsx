// The permissions window: one row per permission the platform asks for, a refresh, a restart
// suggestion once everything is granted on macOS, and a help dialog. It tells the main window's
// onboarding it is done through "permissions:onboarding-complete".
import { useCallback, useEffect, useRef, useState } from 'react';
import { permissionsApi } from '../../../bridge/api/permissions';
import { emit } from '../../../bridge/transport';
import { usePermissionsStatus } from '../../../hooks/usePermissionsStatus';
import { useLocale } from '../../../i18n';
import { logger } from '../../../lib/logger';
import { trackEvent } from '../../../lib/telemetry';
import { VrixBrand } from '../../features/branding/VrixLogo';

export const COMPLETE_DELAY_MS = 500;
const SCREEN_REFRESH_MS = 600;
const MICROPHONE_REFRESH_MS = 800;

type Target = 'screen' | 'microphone' | 'accessibility';
type Tone = 'info' | 'success' | 'error';
interface Status {
  target: Target;
  tone: Tone;
  text: string;
}

export function PermissionRow({
  title,
  description,
  granted,
  busy,
  busyLabel,
  cta,
  status,
  onAction,
}: {
  title: string;
  description: string;
  granted: boolean;
  busy: boolean;
  busyLabel: string;
  cta: string;
  status: { tone: Tone; text: string } | null;
  onAction: () => void;
}) {
  const { t } = useLocale();
  return (
    <div className="vrix-permission-row">
      <div className="vrix-permission-text">
        <h3>{title}</h3>
        <p>{description}</p>
        {status && <p className={`vrix-permission-status vrix-tone-${status.tone}`}>{status.text}</p>}
      </div>
      <button
        type="button"
        className={`vrix-onboarding-cta vrix-permission-button${granted ? ' vrix-granted' : ''}`}
        disabled={granted || busy}
        onClick={onAction}
      >
        {granted ? `✓ ${t('common', 'granted', 'Granted')}` : busy ? busyLabel || 'Working...' : cta}
      </button>
    </div>
  );
}

export function RestartSuggestion({ restarting, onRestart, onContinue }: { restarting: boolean; onRestart: () => void; onContinue: () => void }) {
  const { t } = useLocale();
  return (
    <div className="vrix-restart-suggestion">
      <p>{t('common', 'permissions_restart_recommended', 'Permissions complete. Restarting now is recommended to ensure all system changes are fully applied.')}</p>
      <button type="button" className="vrix-onboarding-cta" disabled={restarting} onClick={onRestart}>
        {restarting ? t('common', 'permissions_restarting', 'Restarting...') : t('common', 'permissions_restart_now', 'Restart now')}
      </button>
      <button type="button" className="vrix-onboarding-link" onClick={onContinue}>
        {t('common', 'permissions_continue_without_restart', 'Continue without restart')}
      </button>
    </div>
  );
}

export function helpVideoUrl(host: string | undefined = import.meta.env.VITE_VRIX_HELP_VIDEO_HOST): string {
  return `${(host ?? '').replace(/\/+$/, '')}/guide/adding-permission.webm`;
}

// Whose steps the screen gives: macOS's settings panes, the Linux desktop's sound server and X11
// session, or Windows' privacy settings.
export type HelpPlatform = 'mac' | 'linux' | 'windows';
export const helpPlatform = (platform: string): HelpPlatform => (platform === 'darwin' ? 'mac' : platform === 'linux' ? 'linux' : 'windows');

export function PermissionsHelpDialog({ platform, onClose }: { platform: HelpPlatform; onClose: () => void }) {
  const { t } = useLocale();
  const [videoFailed, setVideoFailed] = useState(false);
  const url = helpVideoUrl();
  const unavailable = t('common', 'permissions_help_video_unavailable', 'Video unavailable for now. URL: {{url}}').split('{{url}}')[0] ?? '';
  const title =
    platform === 'linux'
      ? t('common', 'permissions_help_linux_title', 'Microphone and screen on Linux')
      : t('common', 'permissions_help_modal_title', 'How to add Vrix to permissions');
  return (
    <div className="vrix-help-dialog" role="dialog" aria-modal="true" aria-label={title}>
      <div className="vrix-help-card">
        <h2>{title}</h2>
        {platform === 'mac' && (
          <>
            <p>
              {t('common', 'permissions_help_instructions_prefix', 'In System Settings, click')} <b>+</b>, {t('common', 'permissions_help_instructions_open', 'open')}{' '}
              <b>Applications</b>, {t('common', 'permissions_help_instructions_choose', 'then choose')} <b>Vrix.app</b>.
            </p>
            {videoFailed ? (
              <p className="vrix-tone-error">
                {unavailable}
                <code>{url}</code>
              </p>
            ) : (
              <video className="vrix-help-video" src={url} loop muted autoPlay controls onError={() => setVideoFailed(true)} />
            )}
          </>
        )}
        {platform === 'linux' && (
          <>
            <p>{t('common', 'permissions_help_linux_microphone')}</p>
            <p>{t('common', 'permissions_help_linux_screen')}</p>
          </>
        )}
        {platform === 'windows' && (
          <p>{t('common', 'permissions_help_windows_instructions', 'Open Windows Settings › Privacy & security, choose Microphone, and turn on access for Vrix and for desktop apps.')}</p>
        )}
        <button type="button" className="vrix-onboarding-cta" onClick={onClose}>
          {t('common', 'close', 'Close')}
        </button>
      </div>
    </div>
  );
}

export function PermissionsScreen() {
  const { t } = useLocale();
  const status = usePermissionsStatus({ poll: true, intervalMs: 2_000 });
  const { permissions, loading, error, refresh } = status;
  const mac = permissions.platform === 'darwin';
  const linux = permissions.platform === 'linux';
  const allGranted = !error && (mac ? ['screen', 'microphone', 'accessibility'].every((k) => permissions[k as Target] === 'granted') : status.canContinue);
  const [busy, setBusy] = useState<Target | null>(null);
  const [line, setLine] = useState<Status | null>(null);
  const [sawMissing, setSawMissing] = useState(false);
  const [settingsOpened, setSettingsOpened] = useState(false);
  const [showRestart, setShowRestart] = useState(false);
  const [finished, setFinished] = useState(false);
  const [restarting, setRestarting] = useState(false);
  const [refreshing, setRefreshing] = useState(false);
  const [helpOpen, setHelpOpen] = useState(false);
  const completed = useRef(false);

  useEffect(() => {
    trackEvent('permissions.onboarding.viewed');
  }, []);

  // Coming back from System Settings: look again, with a fresh microphone probe.
  useEffect(() => {
    const again = () => {
      if (!document.hidden) void refresh({ forceProbe: true });
    };
    window.addEventListener('focus', again);
    document.addEventListener('visibilitychange', again);
    return () => {
      window.removeEventListener('focus', again);
      document.removeEventListener('visibilitychange', again);
    };
  }, [refresh]);

  useEffect(() => {
    if (loading) return;
    if (!allGranted) {
      setSawMissing(true);
      setFinished(false);
      return;
    }
    if (!sawMissing || !mac) setFinished(true);
    else setShowRestart(true);
  }, [loading, allGranted, sawMissing, mac]);

  useEffect(() => {
    if (!allGranted || !finished || completed.current) return;
    completed.current = true;
    trackEvent('permissions.onboarding.completed', { restarted: showRestart });
    const timer = setTimeout(() => void emit('permissions:onboarding-complete'), COMPLETE_DELAY_MS);
    return () => clearTimeout(timer);
  }, [allGranted, finished, showRestart]);

  const later = useCallback((ms: number) => setTimeout(() => void refresh({ forceProbe: true }), ms), [refresh]);

  const openPane = useCallback(
    async (target: 'screen' | 'accessibility') => {
      setSettingsOpened(true);
      setBusy(target);
      setLine({ target, tone: 'info', text: t('common', 'permissions_opening_settings', 'Opening System Settings...') });
      trackEvent('permissions.open_settings', { target });
      try {
        if (target === 'screen') await permissionsApi.requestScreenCapture();
        await permissionsApi.openSettings(target);
        setLine({ target, tone: 'success', text: t('common', 'permissions_settings_opened', 'Settings opened. Enable permission, then come back.') });
        later(SCREEN_REFRESH_MS);
      } catch (e) {
        logger.error('❌ Failed to open System Settings', { error: e });
        setLine({ target, tone: 'error', text: t('common', 'permissions_settings_failed', 'Could not open System Settings. Please try again.') });
      } finally {
        setBusy(null);
      }
    },
    [later, t],
  );

  const askMicrophone = async () => {
    setBusy('microphone');
    setLine({ target: 'microphone', tone: 'info', text: t('common', 'permissions_requesting_microphone', 'Requesting microphone access...') });
    trackEvent('permissions.request_microphone');
    try {
      const result = await permissionsApi.requestMicrophone();
      if (!result.granted) {
        trackEvent('permissions.microphone_request_failed', { reason: result.reason });
        if (result.reason === 'device-not-found' || result.reason === 'device-unavailable') {
          setLine({ target: 'microphone', tone: 'error', text: micText(result.reason) });
          return;
        }
        try {
          await permissionsApi.openSettings('microphone');
          setSettingsOpened(true);
          const opened = linux
            ? t('common', 'permissions_linux_sound_settings_opened')
            : t('common', 'permissions_microphone_settings_opened', 'System Settings opened for microphone access.');
          setLine({ target: 'microphone', tone: 'info', text: opened });
        } catch (e) {
          logger.warn('Could not open the microphone settings', { error: e });
          const failed = linux
            ? t('common', 'permissions_linux_sound_settings_failed')
            : t('common', 'permissions_microphone_settings_failed', 'Could not open microphone settings. Please try again.');
          setLine({ target: 'microphone', tone: 'error', text: failed });
        }
      } else {
        setLine({ target: 'microphone', tone: 'success', text: t('common', 'permissions_microphone_requested', 'Microphone request sent successfully.') });
      }
      later(MICROPHONE_REFRESH_MS);
    } catch (e) {
      logger.error('❌ Microphone request failed', { error: e });
      setLine({ target: 'microphone', tone: 'error', text: t('common', 'permissions_microphone_failed', 'Microphone request failed. Please try again.') });
    } finally {
      setBusy(null);
    }
  };

  const micText = (reason: string) =>
    reason === 'device-not-found'
      ? t('common', 'microphone_not_found', 'No microphone detected. Connect a microphone, then retry.')
      : t('common', 'microphone_unavailable', 'Microphone detected but unavailable. Close any app using it, then retry.');

  const restart = async () => {
    setRestarting(true);
    try {
      await permissionsApi.restart();
    } catch (e) {
      logger.error('❌ Failed to restart app after permissions:', { error: e });
      setRestarting(false);
    }
  };

  const refreshNow = async () => {
    setRefreshing(true);
    try {
      await refresh({ forceProbe: true });
    } finally {
      setRefreshing(false);
    }
  };

  if (allGranted && finished) {
    return (
      <div className="onboarding-solid-window vrix-onboarding-centre" data-screen="permissions" data-finished="true">
        <VrixBrand slide color="#000" />
      </div>
    );
  }

  const lineFor = (target: Target) => (line?.target === target ? line : null);
  const microphone = permissions.microphone;
  const micStatus =
    lineFor('microphone') ?? (microphone === 'device-not-found' || microphone === 'device-unavailable' ? { tone: 'error' as const, text: micText(microphone) } : null);

  return (
    <div className="onboarding-solid-window vrix-onboarding-centre vrix-permissions" data-screen="permissions">
      {error && (
        <p className="vrix-onboarding-error" role="alert">
          {t('common', 'permissions_check_failed', 'Unable to verify permissions. Try Refresh again.')}
        </p>
      )}
      <VrixBrand slide color="#000" />
      <p className="vrix-onboarding-subtitle">{t('common', 'permissions_setup_ready', "Let's get your setup ready.")}</p>
      <button type="button" className="vrix-onboarding-link" disabled={loading || refreshing} onClick={() => void refreshNow()}>
        {refreshing && <span className="vrix-spinner" aria-hidden="true" />}
        {refreshing ? t('common', 'permissions_refreshing', 'Refreshing...') : t('common', 'permissions_refresh_status', 'Refresh status')}
      </button>
      {mac && (
        <PermissionRow
          title={t('common', 'permissions_screen_recording_title', 'Screen Recording Permission')}
          description={t('common', 'permissions_screen_recording_description', 'Vrix needs to capture your screen and system audio. In System Settings, enable both the screen recording AND system audio recording toggles for Vrix.')}
          granted={permissions.screen === 'granted'}
          busy={busy === 'screen'}
          busyLabel={t('common', 'permissions_opening', 'Opening...')}
          cta={t('common', 'permissions_screen_recording_cta', 'Allow Screen Recording')}
          status={lineFor('screen')}
          onAction={() => void openPane('screen')}
        />
      )}
      <PermissionRow
        title={t('common', 'permissions_microphone_title', 'Microphone Permission')}
        description={t('common', 'microphone_connected_required', 'A microphone must be connected and enabled to continue.')}
        granted={microphone === 'granted'}
        busy={busy === 'microphone'}
        busyLabel={t('common', 'permissions_requesting', 'Requesting...')}
        cta={
          microphone === 'device-not-found'
            ? t('common', 'microphone_retry_detection', 'Retry detection')
            : microphone === 'device-unavailable'
              ? t('common', 'microphone_retry', 'Retry microphone')
              : t('common', 'permissions_microphone_cta', 'Allow Microphone')
        }
        status={micStatus}
        onAction={() => void askMicrophone()}
      />
      {linux && permissions.screen !== 'granted' && permissions.screen !== 'unknown' && (
        <p className="vrix-permission-status vrix-tone-info" data-note="linux-screen">
          {t('common', 'permissions_help_linux_screen')}
        </p>
      )}
      {mac && (
        <PermissionRow
          title={t('common', 'permissions_accessibility_title', 'Accessibility Permission')}
          description={t('common', 'permissions_accessibility_description', 'Allows precise mouse tracking and global shortcuts while recording.')}
          granted={permissions.accessibility === 'granted'}
          busy={busy === 'accessibility'}
          busyLabel={t('common', 'permissions_opening', 'Opening...')}
          cta={t('common', 'permissions_accessibility_cta', 'Allow Accessibility')}
          status={lineFor('accessibility')}
          onAction={() => void openPane('accessibility')}
        />
      )}
      {showRestart && mac && <RestartSuggestion restarting={restarting} onRestart={() => void restart()} onContinue={() => { setShowRestart(false); setFinished(true); }} />}
      {!showRestart && mac && settingsOpened && !allGranted && (
        <div className="vrix-restart-hint">
          <p>{t('common', 'permissions_restart_hint', 'Already enabled this in System Settings? macOS sometimes needs the app to restart before it notices.')}</p>
          <button type="button" className="vrix-onboarding-cta" disabled={restarting} onClick={() => void restart()}>
            {restarting ? t('common', 'permissions_restarting', 'Restarting...') : t('common', 'permissions_restart_now', 'Restart now')}
          </button>
        </div>
      )}
      <button
        type="button"
        className="vrix-onboarding-link"
        onClick={() => {
          trackEvent('permissions.help_modal.opened');
          setHelpOpen(true);
        }}
      >
        {linux ? t('common', 'permissions_linux_help') : t('common', 'permissions_not_listed', "Don't see Vrix in the list?")}
      </button>
      {helpOpen && <PermissionsHelpDialog platform={helpPlatform(permissions.platform)} onClose={() => setHelpOpen(false)} />}
    </div>
  );
}
