// The Account tab: replay the welcome screen, and sign in or out.
import { LogIn, LogOut, RotateCcw } from 'lucide-react';
import { useRef, useState } from 'react';
import { authApi } from '../../bridge/api/auth';
import { useAuthState } from '../../hooks/useAuthState';
import { useToast } from '../../hooks/useToast';
import { useLocale } from '../../i18n';
import { resetAnalyticsIdentity } from '../../lib/analytics';
import { logger } from '../../lib/logger';
import { trackEvent } from '../../lib/telemetry';
import { settingsStore } from '../../stores/settings';
import { ConfirmDialog } from './ConfirmDialog';
import { SettingsGroup, SettingsRow } from './SettingsControls';

export function AccountTab() {
  const { t } = useLocale();
  const toast = useToast();
  const auth = useAuthState();
  const [replaying, setReplaying] = useState(false);
  const replayingRef = useRef(false);
  const [confirmOpen, setConfirmOpen] = useState(false);
  const [signingOut, setSigningOut] = useState(false);

  const replay = () => {
    if (replayingRef.current) return;
    replayingRef.current = true;
    setReplaying(true);
    trackEvent('settings.restart_tutorial_clicked');
    try {
      settingsStore.getState().restartTutorial();
    } catch {
      toast.error(t('settings', 'toast_tutorial_open_failed', 'Unable to open the welcome screen right now.'));
    } finally {
      replayingRef.current = false;
      setReplaying(false);
    }
  };

  const signOut = async () => {
    if (signingOut) return;
    setSigningOut(true);
    trackEvent('auth.sign_out_clicked');
    try {
      await authApi.signOut();
      resetAnalyticsIdentity();
      setConfirmOpen(false);
    } catch (e) {
      logger.error('[AccountTab] Sign out failed:', { error: e });
      toast.error(t('settings', 'toast_signout_failed_now', 'Unable to sign out right now.'));
    } finally {
      setSigningOut(false);
    }
  };

  const signIn = async () => {
    try {
      await authApi.signIn();
    } catch {
      toast.error(t('settings', 'toast_signin_failed_now', 'Unable to open sign in flow.'));
    }
  };

  return (
    <div className="settings-tab" data-tab="account">
      <SettingsGroup id="account" title={t('settings', 'account', 'Account')}>
        <SettingsRow id="replay" title={t('settings', 'restart_tutorial', 'Replay welcome screen')} help={t('settings', 'restart_tutorial_help', 'Show the welcome screen again.')}>
          <button type="button" className="settings-button" onClick={replay} disabled={replaying}>
            <RotateCcw size={14} aria-hidden />
            {replaying ? t('settings', 'opening_tutorial', 'Opening...') : t('settings', 'restart_tutorial', 'Replay welcome screen')}
          </button>
        </SettingsRow>
        <SettingsRow id="session" title={t('settings', 'sign_out', 'Sign out')} help={t('settings', 'account_description', '')}>
          {auth.isAuthenticated ? (
            <button type="button" className="settings-button settings-button-danger-hover" onClick={() => setConfirmOpen(true)} disabled={signingOut}>
              <LogOut size={14} aria-hidden />
              {signingOut ? t('settings', 'signing_out', 'Closing and signing out...') : t('settings', 'sign_out', 'Sign out')}
            </button>
          ) : (
            <button type="button" className="settings-button" onClick={() => void signIn()}>
              <LogIn size={14} aria-hidden />
              {t('settings', 'sign_in_btn', 'Sign in')}
            </button>
          )}
        </SettingsRow>
      </SettingsGroup>
      <ConfirmDialog
        open={confirmOpen}
        title={t('settings', 'confirm_sign_out_title', 'Confirm sign out')}
        message={t('settings', 'confirm_sign_out_message', '')}
        confirmLabel={t('settings', 'confirm_logout_button', 'Sign out')}
        tone="danger"
        locked={signingOut}
        onConfirm={() => void signOut()}
        onClose={() => setConfirmOpen(false)}
      />
    </div>
  );
}
