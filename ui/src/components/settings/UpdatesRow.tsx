// "App Updates": check, then download and install with its progress. The installed program stays as
// it was until an update has been downloaded and verified whole (native code); a failure half-way
// only ends the download here.
import { useEffect, useState } from 'react';
import { updaterApi } from '../../bridge/api/updater';
import { useSubscriptions } from '../../bridge/use_subscriptions';
import { fillPlaceholders, useLocale } from '../../i18n';
import { errorText } from './errorText';
import { SettingsRow, SmallButton } from './SettingsControls';

export const clampPercent = (percent: unknown): number => {
  const n = typeof percent === 'number' && Number.isFinite(percent) ? percent : 0;
  return Math.min(100, Math.max(0, n));
};

type Status = { key: string; fallback: string; values?: Record<string, string> } | null;

export function UpdatesRow() {
  const { t } = useLocale();
  const [checking, setChecking] = useState(false);
  const [downloading, setDownloading] = useState(false);
  const [progress, setProgress] = useState(0);
  const [version, setVersion] = useState<string | null>(null);
  const [status, setStatus] = useState<Status>(null);
  // A failure's own text, or a key of ours when it had none.
  const [error, setError] = useState<{ text: string } | { key: string; fallback: string } | null>(null);
  const add = useSubscriptions();

  useEffect(() => {
    add(
      updaterApi.onProgress((percent) => {
        const p = clampPercent(percent);
        setDownloading(true);
        setProgress(p);
        setStatus({ key: 'update_downloading_status', fallback: 'Downloading update… {{percent}}%', values: { percent: String(Math.round(p)) } });
      }),
    );
    add(
      updaterApi.onReady(() => {
        setDownloading(false);
        setProgress(100);
        setStatus({ key: 'update_ready_status', fallback: 'Update installed. Please restart to apply.' });
      }),
    );
  }, [add]);

  const check = async () => {
    if (checking) return;
    setError(null);
    setChecking(true);
    setStatus({ key: 'checking_updates_status', fallback: 'Checking for updates…' });
    try {
      const info = await updaterApi.checkForUpdate();
      if (info?.available && info.version) {
        setVersion(info.version);
        setStatus({ key: 'update_available_status', fallback: 'Update available: v{{version}}', values: { version: info.version } });
      } else {
        setStatus({ key: 'update_not_available_status', fallback: 'Your app is up to date.' });
      }
    } catch (e) {
      const text = errorText(e);
      setStatus(null);
      setError(text ? { text } : { key: 'update_check_error_status', fallback: 'Unable to check for updates.' });
    } finally {
      setChecking(false);
    }
  };

  const download = async () => {
    if (downloading) return;
    setError(null);
    setDownloading(true);
    setProgress(0);
    setStatus({ key: 'update_start_download_status', fallback: 'Starting download…' });
    try {
      await updaterApi.installUpdate();
    } catch (e) {
      const text = errorText(e);
      setDownloading(false);
      setStatus(null);
      setError(text ? { text } : { key: 'update_download_error_status', fallback: 'Download failed.' });
    }
  };

  const errorShown = error ? ('text' in error ? error.text : t('settings', error.key, error.fallback)) : '';
  const statusShown = status ? fillPlaceholders(t('settings', status.key, status.fallback), status.values ?? {}) : '';
  const help = errorShown || statusShown || t('settings', 'updates_help', 'Automatically check for and install updates');

  return (
    <SettingsRow id="updates" title={t('settings', 'app_updates', 'App Updates')} help={help} helpTone={errorShown ? 'error' : 'normal'}>
      {version === null ? (
        <SmallButton onClick={() => void check()} disabled={checking}>
          {checking ? t('settings', 'checking_updates_btn', 'Checking...') : t('settings', 'check_updates_btn', 'Check for updates')}
        </SmallButton>
      ) : (
        <SmallButton onClick={() => void download()} disabled={downloading}>
          {downloading ? (
            <>
              {t('settings', 'downloading_update_btn', 'Downloading...')} <span data-testid="update-progress">{Math.round(progress)}%</span>
            </>
          ) : (
            t('settings', 'download_update_btn', 'Download Update')
          )}
        </SmallButton>
      )}
    </SettingsRow>
  );
}
