// The Styles tab: the theme (built-in, system or one of the user's own), the theme editor, the
// transparency of every window and the reset of the styles (custom themes are kept).
import { Check, Copy, Pencil, Plus, Trash2 } from 'lucide-react';
import { useState } from 'react';
import { useLocale } from '../../i18n';
import { settingsStore } from '../../stores/settings';
import { themeStore, useThemeStore, type Theme, type ThemeMode } from '../../stores/theme';
import { ConfirmDialog } from './ConfirmDialog';
import { SettingsGroup, SettingsRow, SmallButton } from './SettingsControls';
import { ThemeEditor, type EditorTarget } from './ThemeEditor';

const MODES: { mode: Exclude<ThemeMode, 'custom'>; key: string; fallback: string; strip: [string, string] }[] = [
  { mode: 'light', key: 'light', fallback: 'Light', strip: ['#f5f5f5', '#ffffff'] },
  { mode: 'dark', key: 'dark', fallback: 'Dark', strip: ['#0f0f0f', '#2a2a2a'] },
  { mode: 'system', key: 'system', fallback: 'System', strip: ['#f5f5f5', '#0f0f0f'] },
];

function Strip({ colors }: { colors: [string, string] }) {
  return (
    <span className="settings-theme-strip" aria-hidden>
      <span style={{ background: colors[0] }} />
      <span style={{ background: colors[1] }} />
    </span>
  );
}

export function StylesTab() {
  const { t } = useLocale();
  const mode = useThemeStore((s) => s.currentMode);
  const current = useThemeStore((s) => s.currentTheme);
  const customThemes = useThemeStore((s) => s.customThemes);
  const opacity = useThemeStore((s) => s.backgroundOpacity);
  const [editor, setEditor] = useState<EditorTarget | null>(null);
  const [resetOpen, setResetOpen] = useState(false);

  const card = (key: string, label: string, strip: [string, string], selected: boolean, choose: () => void, actions?: Theme) => (
    <div key={key} className={`settings-theme-card${selected ? ' settings-theme-card-selected' : ''}`} data-theme-card={key}>
      <button type="button" className="settings-theme-card-main" aria-pressed={selected} onClick={choose}>
        <Strip colors={strip} />
        <span className="settings-theme-card-name">{label}</span>
        {selected ? <Check className="settings-theme-check" size={14} aria-hidden /> : null}
      </button>
      {actions ? (
        <span className="settings-theme-card-actions">
          <button type="button" className="settings-round-button" data-tooltip={t('theme_tab', 'edit', 'Edit')} aria-label={t('theme_tab', 'edit', 'Edit')} onClick={() => setEditor({ kind: 'edit', theme: actions })}>
            <Pencil size={12} aria-hidden />
          </button>
          <button
            type="button"
            className="settings-round-button"
            data-tooltip={t('theme_tab', 'duplicate', 'Duplicate')}
            aria-label={t('theme_tab', 'duplicate', 'Duplicate')}
            onClick={() => themeStore.getState().duplicateTheme(actions.id, `${actions.name} Copy`)}
          >
            <Copy size={12} aria-hidden />
          </button>
          <button
            type="button"
            className="settings-round-button"
            data-tooltip={t('theme_tab', 'delete', 'Delete')}
            aria-label={t('theme_tab', 'delete', 'Delete')}
            onClick={() => themeStore.getState().deleteCustomTheme(actions.id)}
          >
            <Trash2 size={12} aria-hidden />
          </button>
        </span>
      ) : null}
    </div>
  );

  const resetStyles = () => {
    const store = themeStore.getState();
    store.setMode('light');
    store.setBackgroundOpacity(100);
    // The interface opacity is painted with the theme: paint once more after it is back.
    void settingsStore
      .getState()
      .resetStyleSettings()
      .then(() => themeStore.getState().applyThemeToDOM());
    setResetOpen(false);
  };

  return (
    <div className="settings-tab" data-tab="styles">
      <SettingsGroup id="theme" title={t('theme_tab', 'theme_title', 'Theme')}>
        <div className="settings-theme-grid">
          {MODES.map((m) => card(m.mode, t('theme_tab', m.key, m.fallback), m.strip, mode === m.mode, () => themeStore.getState().setMode(m.mode)))}
          {customThemes.map((theme) =>
            card(
              theme.id,
              theme.name,
              [theme.colors.background || '#808080', theme.colors.card || theme.colors.background || '#808080'],
              mode === 'custom' && current.id === theme.id,
              () => themeStore.getState().setTheme(theme.id),
              theme,
            ),
          )}
          <button type="button" className="settings-theme-card settings-theme-create" onClick={() => setEditor({ kind: 'create' })}>
            <Plus size={16} aria-hidden />
            <span>{t('theme_tab', 'create_theme', 'Create a theme')}</span>
          </button>
        </div>
      </SettingsGroup>

      <SettingsGroup id="transparency" title={t('theme_tab', 'window_transparency', 'Window transparency')}>
        <SettingsRow id="opacity" title={t('theme_tab', 'window_transparency', 'Window transparency')} help={t('theme_tab', 'window_transparency_help', '')}>
          <div className="settings-opacity">
            <span>{t('theme_tab', 'transparent_mode', 'Transparent')}</span>
            <input
              type="range"
              min={0}
              max={100}
              step={1}
              aria-label={t('theme_tab', 'background_opacity', 'Background opacity')}
              value={opacity}
              onChange={(e) => themeStore.getState().setBackgroundOpacity(Number(e.target.value))}
            />
            <span>{t('theme_tab', 'solid_mode', 'Solid')}</span>
            <span className="settings-opacity-value">{Math.round(opacity)}%</span>
          </div>
        </SettingsRow>
      </SettingsGroup>

      <div className="settings-reset-block">
        <SettingsRow id="reset-styles" title={t('theme_tab', 'reset_styles_title', 'Reset styles')} help={t('theme_tab', 'reset_styles_help', '')}>
          <SmallButton tone="danger" onClick={() => setResetOpen(true)}>
            {t('theme_tab', 'reset', 'Reset')}
          </SmallButton>
        </SettingsRow>
      </div>

      {editor ? <ThemeEditor key={editor.kind === 'edit' ? editor.theme.id : 'create'} target={editor} onClose={() => setEditor(null)} /> : null}
      <ConfirmDialog
        open={resetOpen}
        title={t('theme_tab', 'reset_title', 'Confirm reset')}
        message={t('theme_tab', 'reset_message', '')}
        confirmLabel={t('theme_tab', 'reset_confirm', 'Reset')}
        tone="danger"
        onConfirm={resetStyles}
        onClose={() => setResetOpen(false)}
      />
    </div>
  );
}
