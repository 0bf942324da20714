// The update window: checks for an update in the background while hidden; only a found update puts
// the window on screen, with a button that downloads and installs it.
import { useCallback, useEffect, useRef, useState } from 'react';
import { emit } from '../../bridge/transport';
import { updaterApi } from '../../bridge/api/updater';
import { windowApi } from '../../bridge/api/window';
import { withTimeout } from '../../bridge/subscriptions';
import { useSubscriptions } from '../../bridge/use_subscriptions';
import { fillPlaceholders, useLocale } from '../../i18n';
import { useToast } from '../../hooks/useToast';
import { logger } from '../../lib/logger';
import { VrixBrand } from '../features/branding/VrixLogo';
import { clampPercent, installFailureText } from './updateText';

export const UPDATE_CHECK_LIMIT_MS = 7_000;

interface Found {
  version: string;
  releaseNotes: string | null;
}

export function UpdateComponent() {
  const { t } = useLocale();
  const toast = useToast();
  const add = useSubscriptions();
  const [update, setUpdate] = useState<Found | null>(null);
  const [phase, setPhase] = useState<'checking' | 'prompt' | null>('checking');
  const [downloading, setDownloading] = useState(false);
  const [installing, setInstalling] = useState(false);
  const [progress, setProgress] = useState(0);
  const [error, setError] = useState<string | null>(null);
  const installRunning = useRef(false);
  const subscribed = useRef({ progress: false, ready: false });

  // Stable: it reads only refs and the stable `add`, so the check below runs once per mount.
  const subscribe = useCallback(() => {
    if (!subscribed.current.progress) {
      const p = updaterApi.onProgress((percent) => {
        if (!installRunning.current) return;
        setDownloading(true);
        setProgress(clampPercent(Number(percent)));
      });
      p.then(() => (subscribed.current.progress = true), () => {});
      add(p);
    }
    if (!subscribed.current.ready) {
      const r = updaterApi.onReady(() => {
        if (!installRunning.current) return;
        setInstalling(true);
        setProgress(100);
      });
      r.then(() => (subscribed.current.ready = true), () => {});
      add(r);
    }
  }, [add]);

  useEffect(() => {
    subscribe();
    let alive = true;
    withTimeout(updaterApi.checkForUpdate(), UPDATE_CHECK_LIMIT_MS).then(
      (info) => {
        if (!alive) return;
        if (info?.available && info.version) {
          setUpdate({ version: info.version, releaseNotes: info.body ?? null });
          setPhase('prompt');
          void emit('update:found');
          windowApi.showUpdateWindow().catch((e: unknown) => logger.error('❌ Failed to show the update window:', { error: e }));
        } else {
          setPhase(null);
          void emit('update:onboarding-complete');
        }
      },
      (e: unknown) => {
        if (!alive) return;
        logger.error('❌ Failed to check for updates:', { error: e });
        setPhase(null);
        void emit('update:onboarding-complete');
      },
    );
    return () => {
      alive = false;
    };
  }, [subscribe]);

  const install = async () => {
    if (installRunning.current) return;
    installRunning.current = true;
    setError(null);
    setDownloading(true);
    setInstalling(false);
    setProgress(0);
    subscribe();
    try {
      await updaterApi.installUpdate();
    } catch (e) {
      logger.error('❌ Failed to install update:', { error: e });
      installRunning.current = false;
      setDownloading(false);
      setInstalling(false);
      const text = installFailureText(t, e);
      setError(text);
      toast.error(text);
    }
  };

  if (phase !== 'prompt' || !update) return null;
  const rounded = Math.round(progress);
  const busy = downloading || installing;
  const description = installing
    ? t('update_prompt', 'installing_description', 'Download complete. Installing the update; Vrix will restart automatically.')
    : downloading
      ? fillPlaceholders(t('update_prompt', 'downloading_description', 'Downloading... {{progress}}%'), { progress: String(rounded) })
      : t('update_prompt', 'available_description', 'A new update is ready to install. Improve performance, security, and features.');
  const label = installing
    ? t('update_prompt', 'installing_label', 'Installing…')
    : downloading
      ? t('update_prompt', 'downloading_cta', 'Downloading...')
      : t('update_prompt', 'download_update', 'Download update');

  return (
    <div className="onboarding-solid-window vrix-onboarding-centre" data-screen="update">
      <VrixBrand slide forceLogoAnimation color="#000" />
      <p className="vrix-onboarding-subtitle">{t('update_prompt', 'subtitle', 'A new version is ready for you.')}</p>
      <div className="vrix-update-card">
        <h2>{fillPlaceholders(t('update_prompt', 'available_title', 'Vrix v{{version}} available'), { version: update.version })}</h2>
        <p>{description}</p>
        <button type="button" className="vrix-onboarding-cta" disabled={busy} onClick={() => void install()}>
          {busy && <span className="vrix-spinner" aria-hidden="true" />}
          {label}
        </button>
        {downloading && (
          <div className="vrix-update-progress">
            <span>{t('update_prompt', 'downloading_bar_label', 'Downloading update...')}</span>
            <div className="vrix-update-bar" role="progressbar" aria-valuenow={rounded} aria-valuemin={0} aria-valuemax={100}>
              <div style={{ width: `${rounded}%` }} />
            </div>
            <span>{rounded}%</span>
          </div>
        )}
        {error && (
          <p className="vrix-onboarding-error" role="alert">
            {error}
          </p>
        )}
      </div>
      {update.releaseNotes && !downloading && (
        <div className="vrix-update-notes">
          <h3>{t('update_prompt', 'footer_note', "What's New")}</h3>
          {/* The feed's text, shown as text: no markup is interpreted. */}
          <p className="vrix-clamp-3">{update.releaseNotes}</p>
        </div>
      )}
      {!downloading && <p className="vrix-onboarding-hint">{t('update_prompt', 'restart_notice', 'Vrix will install the update and restart automatically.')}</p>}
    </div>
  );
}

export function UpdateWindowRoute() {
  return <UpdateComponent />;
}
