// The Settings tab: language, notifications, the résumé, note clean-up, the program's appearance in
// the Dock or task bar, updates, support links and the reset of every setting.
import { useEffect, useState } from 'react';
import { appInfoApi } from '../../bridge/api/app_info';
import { notchApi } from '../../bridge/api/desktop';
import { windowApi } from '../../bridge/api/window';
import { usePlatform } from '../../hooks/usePlatform';
import { useToast } from '../../hooks/useToast';
import { languageNames, loadLanguage, lookupText, useLocale } from '../../i18n';
import { logger } from '../../lib/logger';
import { trackEvent } from '../../lib/telemetry';
import { settingsStore, useSettingsStore, type SettingsFields } from '../../stores/settings';
import { AppAppearanceSettings } from './AppAppearanceSettings';
import { ConfirmDialog } from './ConfirmDialog';
import { ResumeRow } from './ResumeRow';
import { Select, SettingsGroup, SettingsRow, SmallButton, Switch } from './SettingsControls';
import { bugReportUrl, feedbackUrl, websiteUrl } from './supportLinks';
import { UpdatesRow } from './UpdatesRow';

const AUTO_DELETE: { days: number; key: string; fallback: string }[] = [
  { days: 0, key: 'never_manual', fallback: 'Never (manual)' },
  { days: 7, key: 'after_7_days', fallback: 'After 7 days' },
  { days: 30, key: 'after_30_days', fallback: 'After 30 days' },
  { days: 90, key: 'after_90_days', fallback: 'After 3 months' },
];

const NOTCH_MODES: { mode: SettingsFields['notchNotificationMode']; key: string; fallback: string }[] = [
  { mode: 'notch', key: 'notch_notification_mode_notch', fallback: 'Dynamic Island only' },
  { mode: 'inApp', key: 'notch_notification_mode_inapp', fallback: 'In-app only' },
  { mode: 'both', key: 'notch_notification_mode_both', fallback: 'Both' },
];

const RESET_LANGUAGE = 'en';

function openAddress(url: string | null) {
  if (url) appInfoApi.openExternal(url).catch((e: unknown) => logger.error('Failed to open an address', { error: e }));
}

export function SettingsTab() {
  const { t } = useLocale();
  const toast = useToast();
  const platform = usePlatform();
  const language = useSettingsStore((s) => s.appLanguage);
  const notifications = useSettingsStore((s) => s.enableNotifications);
  const notchMode = useSettingsStore((s) => s.notchNotificationMode);
  const autoDeleteDays = useSettingsStore((s) => s.autoDeleteDays);
  const [hasNotch, setHasNotch] = useState(false);
  const [resetOpen, setResetOpen] = useState(false);

  useEffect(() => {
    let gone = false;
    notchApi.hasNotch().then(
      (v) => !gone && setHasNotch(v === true),
      () => !gone && setHasNotch(false),
    );
    return () => {
      gone = true;
    };
  }, []);

  const chooseLanguage = (code: string) => {
    settingsStore.getState().setAppLanguage(code);
    trackEvent('settings.language_changed', { language: code });
  };

  const toggleNotifications = async (next: boolean) => {
    const ok = await settingsStore.getState().setEnableNotifications(next);
    if (!ok) toast.error(t('settings', 'toast_notifications_update_failed', 'Unable to update notifications setting.'));
  };

  const chooseAutoDelete = (days: number) => {
    settingsStore
      .getState()
      .setAutoDeleteDays(days)
      .catch((e: unknown) => logger.error('Failed to clean up old notes', { error: e }));
  };

  const reset = async () => {
    // The outcome is told in the language the reset has just chosen.
    const told = async (key: string, fallback: string) => {
      await loadLanguage(RESET_LANGUAGE).catch(() => false);
      return lookupText(RESET_LANGUAGE, 'settings', key, fallback);
    };
    try {
      const ok = await settingsStore.getState().resetSettings();
      settingsStore.getState().setAppLanguage(RESET_LANGUAGE);
      if (ok) {
        toast.success(await told('toast_reset_success', 'Settings reset to defaults.'));
        setResetOpen(false);
      } else {
        toast.error(await told('toast_reset_failed', 'Unable to reset all settings.'));
      }
    } catch {
      toast.error(await told('toast_reset_failed_now', 'Unable to reset settings right now.'));
    }
  };

  const website = websiteUrl();
  const bugs = bugReportUrl();
  const feedback = feedbackUrl();

  return (
    <div className="settings-tab" data-tab="settings">
      <SettingsGroup id="general" title={t('settings', 'group_general', 'General')}>
        <SettingsRow id="language" title={t('settings', 'app_language', 'Interface language')} help={t('settings', 'app_language_help', 'User interface display language')}>
          <Select
            label={t('settings', 'app_language', 'Interface language')}
            value={language}
            options={languageNames.map((l) => ({ value: l.code, label: l.name }))}
            onChange={chooseLanguage}
          />
        </SettingsRow>
        <SettingsRow id="notifications" title={t('settings', 'notifications', 'Notifications')} help={t('settings', 'notifications_help', 'Show system notifications for important events')}>
          <Switch label={t('settings', 'notifications', 'Notifications')} checked={notifications} onChange={(v) => void toggleNotifications(v)} />
        </SettingsRow>
        {hasNotch && notifications ? (
          <SettingsRow id="notch-style" title={t('settings', 'notch_notification_style', 'Notification style')} help={t('settings', 'notch_notification_style_help', '')}>
            <Select
              label={t('settings', 'notch_notification_style', 'Notification style')}
              value={notchMode}
              options={NOTCH_MODES.map((m) => ({ value: m.mode, label: t('settings', m.key, m.fallback) }))}
              onChange={(mode) => settingsStore.getState().setNotchNotificationMode(mode)}
            />
          </SettingsRow>
        ) : null}
      </SettingsGroup>

      <SettingsGroup id="listen" title={t('settings', 'group_listen', 'Listen')}>
        <ResumeRow />
      </SettingsGroup>

      <SettingsGroup id="notes" title={t('settings', 'group_notes', 'Notes')}>
        <SettingsRow id="auto-delete" title={t('settings', 'auto_delete', 'Auto-delete notes')} help={t('settings', 'auto_delete_help', '')}>
          <Select
            label={t('settings', 'auto_delete', 'Auto-delete notes')}
            value={autoDeleteDays}
            options={AUTO_DELETE.map((o) => ({ value: o.days, label: t('settings', o.key, o.fallback) }))}
            onChange={chooseAutoDelete}
          />
        </SettingsRow>
      </SettingsGroup>

      <SettingsGroup id="app" title={t('settings', 'group_app', 'Application')}>
        <AppAppearanceSettings platform={platform} />
        <UpdatesRow />
        <SettingsRow id="support" title={t('settings', 'about_support_title', 'About & Support')} help={t('settings', 'about_support_help', 'Website, bug reports, and feedback.')}>
          <div className="settings-support">
            {website ? <SmallButton onClick={() => openAddress(website)}>{t('settings', 'open_website_btn', 'Open website')}</SmallButton> : null}
            <SmallButton
              onClick={() => windowApi.openWhatsNewWindow().catch((e: unknown) => logger.error('Failed to open the what’s new window', { error: e }))}
            >
              {t('settings', 'whats_new_btn', 'What’s new')}
            </SmallButton>
            {bugs ? <SmallButton onClick={() => openAddress(bugs)}>{t('settings', 'report_bug_btn', 'Report bug')}</SmallButton> : null}
            {feedback ? <SmallButton onClick={() => openAddress(feedback)}>{t('settings', 'send_feedback_btn', 'Send feedback')}</SmallButton> : null}
          </div>
          <p className="settings-credits">{t('settings', 'credits_head_procedural')}</p>
        </SettingsRow>
      </SettingsGroup>

      <div className="settings-reset-block">
        <SettingsRow id="reset" title={t('settings', 'reset_params_title', 'Reset settings')} help={t('settings', 'reset_params_subtitle', '')}>
          <SmallButton tone="danger" onClick={() => setResetOpen(true)}>
            {t('settings', 'reset_params', 'Restore defaults')}
          </SmallButton>
        </SettingsRow>
      </div>
      <ConfirmDialog
        open={resetOpen}
        title={t('settings', 'confirm_reset_title', 'Reset settings')}
        message={t('settings', 'confirm_reset_message', '')}
        confirmLabel={t('settings', 'confirm_reset_button', 'Reset')}
        tone="danger"
        onConfirm={() => void reset()}
        onClose={() => setResetOpen(false)}
      />
    </div>
  );
}
