// The Settings window ("panel"): a navigation column of four tabs and the current tab's body. The
// tab last shown is kept in browser storage "panel-last-tab"; Escape closes the dialog opened last,
// or else the window.
import { Keyboard, Palette, SlidersHorizontal, User } from 'lucide-react';
import { useState, type ComponentType } from 'react';
import { windowApi } from '../../../bridge/api/window';
import { useEscapeLayer } from '../../../hooks/useEscapeLayer';
import { useLocale } from '../../../i18n';
import { logger } from '../../../lib/logger';
import { trackEvent } from '../../../lib/telemetry';
import { AccountTab } from '../../settings/AccountTab';
import { SettingsTab } from '../../settings/SettingsTab';
import { ShortcutsTab } from '../../settings/ShortcutsTab';
import { StylesTab } from '../../settings/StylesTab';
import '../../../styles/settings.css';

export const LAST_TAB_KEY = 'panel-last-tab';

export type SettingsTabId = 'settings' | 'styles' | 'shortcuts' | 'account';

interface TabSpec {
  id: SettingsTabId;
  Icon: ComponentType<{ size?: number; 'aria-hidden'?: boolean }>;
  subtitle: [string, string, string];
  Body: ComponentType;
}

const TABS: readonly TabSpec[] = [
  { id: 'settings', Icon: SlidersHorizontal, subtitle: ['panel', 'configure_experience', 'Configure your Vrix AI experience'], Body: SettingsTab },
  { id: 'styles', Icon: Palette, subtitle: ['panel', 'customize_themes_colors', 'Customize interface themes and colors'], Body: StylesTab },
  { id: 'shortcuts', Icon: Keyboard, subtitle: ['panel', 'customize_shortcuts', 'Customize keyboard shortcuts'], Body: ShortcutsTab },
  { id: 'account', Icon: User, subtitle: ['panel', 'manage_account_subscription', 'Manage your account and subscription'], Body: AccountTab },
];

export function initialTab(): SettingsTabId {
  let stored: string | null = null;
  try {
    stored = localStorage.getItem(LAST_TAB_KEY);
  } catch {
    // Storage that cannot be read opens the first tab.
  }
  return TABS.find((t) => t.id === stored)?.id ?? 'settings';
}

export default function SettingsWindow() {
  const { t } = useLocale();
  const [tab, setTab] = useState<SettingsTabId>(initialTab);

  useEscapeLayer(() => {
    windowApi.closePanelWindow().catch((e: unknown) => logger.error('Failed to close the Settings window', { error: e }));
  });

  const choose = (id: SettingsTabId) => {
    setTab(id);
    try {
      localStorage.setItem(LAST_TAB_KEY, id);
    } catch {
      // The choice is still shown; the next opening starts on the first tab.
    }
    trackEvent('settings.tab_opened', { tab: id });
  };

  const current = TABS.find((x) => x.id === tab)!;
  const navButton = (spec: TabSpec) => (
    <button
      key={spec.id}
      type="button"
      className={`settings-nav-button settings-nav-${spec.id}${spec.id === tab ? ' settings-nav-active' : ''}`}
      aria-current={spec.id === tab ? 'page' : undefined}
      aria-label={t('tabs', spec.id, spec.id)}
      data-tooltip={t('tabs', spec.id, spec.id)}
      onClick={() => choose(spec.id)}
    >
      <spec.Icon size={18} aria-hidden />
    </button>
  );

  return (
    <div className="settings-root" data-screen="settings">
      <div className="settings-card glass-card">
        <nav className="settings-nav" aria-label={t('panel', 'navigation_label', 'Settings navigation')}>
          <div className="settings-nav-top">{TABS.filter((x) => x.id !== 'account').map(navButton)}</div>
          <div className="settings-nav-bottom">
            <hr className="settings-nav-separator" />
            {navButton(TABS.find((x) => x.id === 'account')!)}
          </div>
        </nav>
        <main className="settings-main">
          <header className="settings-header">
            <div>
              <h1 className="settings-title">{t('tabs', current.id, current.id)}</h1>
              <p className="settings-subtitle">{t(...current.subtitle)}</p>
            </div>
            {tab !== 'account' ? (
              <div className="settings-saved">
                <span className="settings-saved-dot" aria-hidden />
                {t('panel', 'saved_automatically', 'Saved automatically')}
              </div>
            ) : null}
          </header>
          <div className="settings-body" data-current-tab={tab}>
            <div className="settings-body-inner">
              <current.Body />
            </div>
          </div>
        </main>
      </div>
    </div>
  );
}
