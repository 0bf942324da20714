// The shortcut sheet ("help"): how the product works and the shortcuts of the settings store, each as
// a key cap. Escape asks native code to toggle the sheet, which hides it and brings the docked windows back.
import { windowApi } from '../../../bridge/api/window';
import { useEscapeLayer } from '../../../hooks/useEscapeLayer';
import { usePlatform } from '../../../hooks/usePlatform';
import { useLocale } from '../../../i18n';
import { keyCapText } from '../../../lib/accelerators';
import { logger } from '../../../lib/logger';
import { useSettingsStore, type ShortcutField } from '../../../stores/settings';
import '../../../styles/help.css';

export function KeyCap({ accelerator, isMac }: { accelerator: string; isMac: boolean }) {
  const { t } = useLocale();
  const cap = keyCapText(accelerator, isMac, t('shortcuts_tab', 'not_set', 'Not set'));
  const unset = accelerator.trim() === '';
  return (
    <kbd className={`help-keycap${unset ? ' help-keycap-unset' : ''}`} aria-label={cap.spelled} data-tooltip={cap.spelled}>
      {cap.text}
    </kbd>
  );
}

interface Row {
  field: ShortcutField;
  section: string;
  key: string;
  fallback: string;
  macOnly?: boolean;
}

const OPEN_ROWS: Row[] = [
  { field: 'shortcutListen', section: 'windows', key: 'listen_title', fallback: 'Listen' },
  { field: 'shortcutAnswer', section: 'windows', key: 'ask_title', fallback: 'Ask' },
  { field: 'shortcutContext', section: 'help', key: 'analyze_screen', fallback: 'Analyze my screen' },
  { field: 'shortcutNotes', section: 'windows', key: 'notes_title', fallback: 'Notes' },
  { field: 'shortcutPanel', section: 'help', key: 'settings', fallback: 'Settings' },
  { field: 'shortcutHide', section: 'help', key: 'hide_show', fallback: 'Hide or show Vrix' },
  { field: 'shortcutCursorPrivate', section: 'cursor_private', key: 'title', fallback: 'Private cursor', macOnly: true },
];

const TRANSPARENCY_ROWS: Row[] = [
  { field: 'shortcutOpacity', section: 'help', key: 'transparency_toggle', fallback: 'Switch on or off' },
  { field: 'shortcutOpacityUp', section: 'help', key: 'transparency_more_solid', fallback: 'More solid' },
  { field: 'shortcutOpacityDown', section: 'help', key: 'transparency_more_clear', fallback: 'More transparent' },
];

export const HELP_CLOSE_FAILED = '❌ Failed to close help window:';

export function HelpWindow() {
  const { t } = useLocale();
  const platform = usePlatform();
  const isMac = platform === 'macos';
  const shortcuts = useSettingsStore((s) => s);

  // The window's own Escape layer (an input method's composition keeps its press).
  useEscapeLayer(() => {
    windowApi.openHelpWindow().catch((error: unknown) => logger.error(HELP_CLOSE_FAILED, { error }));
  });

  const rows = (list: Row[]) =>
    list
      .filter((r) => !r.macOnly || isMac)
      .map((r) => (
        <li key={r.field} className="help-row" data-field={r.field}>
          <span className="help-row-name">{t(r.section, r.key, r.fallback)}</span>
          <KeyCap accelerator={shortcuts[r.field]} isMac={isMac} />
        </li>
      ));

  return (
    <div className="help-root" data-screen="help">
      <div className="help-card glass-card">
        <div className="help-body">
          <h1 className="help-title">{t('help', 'title', 'How Vrix works')}</h1>
          <p className="help-intro">
            <strong>{t('windows', 'listen_title', 'Listen')}</strong> {t('help', 'intro_listen', 'listens to your call and answers the questions you are asked.')}
            <br />
            <strong>{t('windows', 'ask_title', 'Ask')}</strong> {t('help', 'intro_ask', 'answers what you type, or what is on your screen.')}
          </p>
          <p className="help-tip">{t('help', 'intro_tip', 'Shortcuts work even when Vrix is in the background.')}</p>
          <section className="help-section" aria-labelledby="help-open">
            <h2 id="help-open">{t('help', 'section_windows', 'Open')}</h2>
            <ul>{rows(OPEN_ROWS)}</ul>
          </section>
          <section className="help-section" aria-labelledby="help-transparency">
            <h2 id="help-transparency">{t('help', 'section_transparency', 'Transparency')}</h2>
            <ul>{rows(TRANSPARENCY_ROWS)}</ul>
          </section>
        </div>
        <footer className="help-footer">
          <KeyCap accelerator="CommandOrControl+/" isMac={isMac} />
          <span>{t('help', 'footer_or', 'or')}</span>
          <KeyCap accelerator="Escape" isMac={isMac} />
          <span>{t('help', 'footer', 'to close · change shortcuts in Settings › Shortcuts')}</span>
        </footer>
      </div>
    </div>
  );
}
