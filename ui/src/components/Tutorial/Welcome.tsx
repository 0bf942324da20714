// The welcome screen over the whole monitor: the drawn logo, then the button that starts Vrix.
import { useEffect } from 'react';
import { onboardingApi } from '../../bridge/api/onboarding';
import { useLocale } from '../../i18n';
import { settingsStore, useSettingsStore } from '../../stores/settings';
import { AsciiLogo, prefersReducedMotion } from '../features/branding/AsciiLogo';
import { WelcomeLanguageMenu } from './WelcomeLanguageMenu';
import { logFailure } from '../../lib/logger';

const isWindows = () => /windows/i.test(globalThis.navigator?.userAgent ?? '');

export function Welcome({ onContinue, onSkip }: { onContinue: () => void; onSkip?: () => void }) {
  const { t } = useLocale();
  const language = useSettingsStore((s) => s.appLanguage);
  const windows = isWindows();
  const still = prefersReducedMotion();

  useEffect(() => {
    if (windows) return;
    onboardingApi.setIntroBlur(false).catch(logFailure('❌ set_intro_blur failed'));
    return () => {
      onboardingApi.setIntroBlur(false).catch(logFailure('❌ set_intro_blur failed'));
    };
  }, [windows]);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Enter') return;
      const target = e.target as Element | null;
      if (target?.closest?.('button, select, [role="listbox"]')) return;
      onContinue();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [onContinue]);

  return (
    <div className={`vrix-welcome${windows ? ' vrix-welcome-windows' : ''}`} data-screen="welcome">
      <div className="vrix-welcome-centre">
        <AsciiLogo mode="idle" size={260} fill={1} anchor={0.453} revealMs={1_800} />
        <button type="button" className={`vrix-welcome-launch${still ? '' : ' vrix-welcome-fade'}`} onClick={onContinue}>
          {t('tutorial', 'wake_launch', 'Launch Vrix')}
        </button>
      </div>
      <WelcomeLanguageMenu label={t('tutorial', 'wake_language', 'Language')} language={language} onChoose={(code) => settingsStore.getState().setAppLanguage(code)} />
      {onSkip && (
        <button type="button" className="vrix-welcome-skip" onClick={onSkip}>
          {t('tutorial', 'wake_skip', 'Skip')}
        </button>
      )}
    </div>
  );
}
