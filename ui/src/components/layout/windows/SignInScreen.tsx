// The sign-in window: one button that opens the service's sign-in page in the browser. The window
// never closes itself; the main window's onboarding closes it once the user is signed in.
import { useEffect, useRef, useState } from 'react';
import { authApi } from '../../../bridge/api/auth';
import { withTimeout } from '../../../bridge/subscriptions';
import { useAuthState } from '../../../hooks/useAuthState';
import { useLocale } from '../../../i18n';
import { logger } from '../../../lib/logger';
import { trackEvent } from '../../../lib/telemetry';
import { VrixBrand } from '../../features/branding/VrixLogo';
import { signInAddress, signInErrorText } from './signInText';

export const SIGN_IN_LIMIT_MS = 10_000;
export const RETRY_AFTER_MS = 8_000;
export const WAIT_LIMIT_MS = 30_000;

export function SignInScreen() {
  const { t } = useLocale();
  const auth = useAuthState();
  const [waiting, setWaiting] = useState(false);
  const [openFailed, setOpenFailed] = useState(false);
  // The page the browser should have shown, when the refusal named it: the user opens it by hand.
  const [address, setAddress] = useState<string | null>(null);
  const [showRetry, setShowRetry] = useState(false);
  const [attempt, setAttempt] = useState(0);
  const inFlight = useRef(false);

  useEffect(() => {
    if (!waiting) return;
    const retry = setTimeout(() => setShowRetry(true), RETRY_AFTER_MS);
    const limit = setTimeout(() => {
      setWaiting(false);
      setShowRetry(false);
    }, WAIT_LIMIT_MS);
    return () => {
      clearTimeout(retry);
      clearTimeout(limit);
    };
  }, [waiting, attempt]);

  const signIn = async () => {
    if (inFlight.current) return;
    inFlight.current = true;
    setOpenFailed(false);
    setAddress(null);
    setAttempt((a) => a + 1);
    setWaiting(true);
    setShowRetry(false);
    trackEvent('auth.sign_in_clicked');
    try {
      await withTimeout(authApi.signIn(), SIGN_IN_LIMIT_MS);
    } catch (e) {
      logger.error('❌ Failed to open sign-in page', { error: e });
      trackEvent('auth.sign_in_failed', { stage: 'open_browser' });
      setOpenFailed(true);
      setAddress(signInAddress(e));
      setWaiting(false);
    } finally {
      inFlight.current = false;
    }
  };

  const error = signInErrorText(t, openFailed, auth.error);
  return (
    <div className="onboarding-solid-window vrix-onboarding-centre" data-screen="sign-in">
      <VrixBrand slide forceLogoAnimation color="#000" />
      <h1 className="vrix-onboarding-title">{t('auth_flow', 'title', 'Sign in to continue')}</h1>
      {error && (
        <div className="vrix-onboarding-error" role="alert">
          {error}
        </div>
      )}
      {openFailed && address && <SignInAddress address={address} />}
      <button type="button" className="vrix-onboarding-cta" disabled={waiting} onClick={() => void signIn()}>
        {waiting ? t('auth_flow', 'waiting', 'Waiting for browser…') : t('auth_flow', 'sign_in', 'Sign in')}
      </button>
      {waiting && <p className="vrix-onboarding-hint">{/* The English text lives only in its table. */ t('auth_flow', 'browser_hint')}</p>}
      {showRetry && (
        <button type="button" className="vrix-onboarding-link" onClick={() => void signIn()}>
          {t('auth_flow', 'retry', 'Try again')}
        </button>
      )}
    </div>
  );
}

// The sign-in page's address, selectable and with a copy button, for a browser the program could
// not open.
function SignInAddress({ address }: { address: string }) {
  const { t } = useLocale();
  const field = useRef<HTMLInputElement>(null);
  const [copied, setCopied] = useState(false);
  const copy = async () => {
    field.current?.select();
    try {
      await navigator.clipboard.writeText(address);
      setCopied(true);
    } catch (e) {
      // The address stays selected, for the keyboard's copy.
      logger.warn('Could not copy the sign-in address', { error: e });
    }
  };
  return (
    <div className="vrix-onboarding-address">
      <label htmlFor="vrix-sign-in-address">{t('auth_flow', 'open_address', 'Open this address in your browser:')}</label>
      <div className="vrix-onboarding-address-row">
        <input id="vrix-sign-in-address" ref={field} readOnly value={address} onFocus={(e) => e.currentTarget.select()} />
        <button type="button" className="vrix-onboarding-link" onClick={() => void copy()}>
          {copied ? t('auth_flow', 'address_copied', 'Copied') : t('auth_flow', 'copy_address', 'Copy')}
        </button>
      </div>
    </div>
  );
}
