// The what's-new window: the current announcement, a way to try it, and the full list of changes
// on the product's website.
import { useEffect } from 'react';
import { appInfoApi } from '../../../bridge/api/app_info';
import { windowApi } from '../../../bridge/api/window';
import { useLocale } from '../../../i18n';
import { logger } from '../../../lib/logger';
import { trackEvent } from '../../../lib/telemetry';
import { markWhatsNewSeen } from '../../Tutorial/whatsNew';

export function changelogUrl(site: string | undefined = import.meta.env.VITE_VRIX_WEBSITE_URL): string | null {
  if (!site) return null;
  return `${site.replace(/\/+$/, '')}/changelog`;
}

export function WhatsNewWindow() {
  const { t } = useLocale();

  useEffect(() => {
    markWhatsNewSeen();
    trackEvent('whats_new.shown');
  }, []);

  const close = () => windowApi.closeWhatsNewWindow().catch((e: unknown) => logger.warn('⚠️ Failed to close the what’s new window', { error: e }));
  const tryIt = async () => {
    trackEvent('whats_new.try_clicked');
    try {
      await windowApi.openPracticeWindow();
    } catch (e) {
      logger.error('❌ Failed to open the Practice window', { error: e });
    }
    await close();
  };
  const changelog = changelogUrl();

  return (
    <div className="onboarding-solid-window vrix-whats-new" data-screen="whats-new">
      <h1>{t('settings', 'whats_new_title', 'New in Vrix')}</h1>
      <div className="vrix-whats-new-body">
        <h2>{t('settings', 'whats_new_practice_title', 'Practice: rehearse out loud')}</h2>
        <p>{t('settings', 'whats_new_practice_body', 'Run a mock interview or meeting with an AI counterpart, then get a question-by-question review.')}</p>
      </div>
      <div className="vrix-whats-new-actions">
        <button type="button" className="vrix-onboarding-link" onClick={() => void close()}>
          {t('settings', 'whats_new_close', 'Close')}
        </button>
        <button type="button" className="vrix-onboarding-cta" onClick={() => void tryIt()}>
          {t('settings', 'whats_new_try', 'Try it')}
        </button>
      </div>
      {changelog && (
        <button
          type="button"
          className="vrix-onboarding-link vrix-whats-new-all"
          onClick={() => void appInfoApi.openExternal(changelog).catch((e: unknown) => logger.error('❌ Failed to open the changelog', { error: e }))}
        >
          {t('settings', 'whats_new_all', 'See all updates')}
        </button>
      )}
    </div>
  );
}
