// The theme editor: three colours of a theme, tried out in every window as they change. Creating
// starts from the current theme's colours and ends in a new custom theme; editing changes a custom
// theme on "Save changes". Cancel, "×" and Escape put every window back on the theme it had.
import { X } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { windowApi } from '../../bridge/api/window';
import { useSubscriptions } from '../../bridge/use_subscriptions';
import { useEscapeLayer } from '../../hooks/useEscapeLayer';
import { useLocale } from '../../i18n';
import { isBuiltIn, themeStore, type Theme, type ThemeColors } from '../../stores/theme';
import { ColorRow } from './ColorRow';

export type EditorTarget = { kind: 'create' } | { kind: 'edit'; theme: Theme };

// The theme a preview is sent as: a built-in theme's id would make the other windows show their own
// definition of it instead of the tried colours.
function previewBase(theme: Theme): Theme {
  return isBuiltIn(theme.id) ? { id: `custom-preview-${theme.id}`, name: theme.name, colors: theme.colors } : theme;
}

export function ThemeEditor({ target, onClose }: { target: EditorTarget; onClose: () => void }) {
  const { t } = useLocale();
  // The theme the editor starts from, fixed when it opens.
  const [base] = useState<Theme>(() => (target.kind === 'edit' ? target.theme : themeStore.getState().currentTheme));
  const [colors, setColors] = useState<ThemeColors>(() => themeStore.getState().resolvedColors(base.id) ?? base.colors);
  const [name, setName] = useState('');
  const tried = useRef(false);

  // Leaving without a decision (the window closing the page, say) takes the trial back too.
  useEffect(() => {
    const end = () => {
      if (tried.current) themeStore.getState().previewTheme(null);
      tried.current = false;
    };
    window.addEventListener('pagehide', end);
    return () => {
      window.removeEventListener('pagehide', end);
      end();
    };
  }, []);

  const change = (key: 'background' | 'backgroundSolid' | 'text', value: string) => {
    const next = { ...colors, [key]: value, ...(key === 'background' ? { card: value } : {}) };
    setColors(next);
    tried.current = true;
    themeStore.getState().previewTheme({ ...previewBase(base), colors: next });
  };

  const endTrial = () => {
    if (tried.current) themeStore.getState().previewTheme(null);
    tried.current = false;
  };

  const cancel = () => {
    endTrial();
    onClose();
  };
  useEscapeLayer(cancel);

  // Hiding the Settings window (its shortcut, the bar's button) leaves the editor like Cancel: the
  // other windows must not keep showing colours nobody is looking at any more.
  const cancelRef = useRef(cancel);
  cancelRef.current = cancel;
  const add = useSubscriptions();
  useEffect(() => {
    add(
      windowApi.onWindowVisibilityChanged((change) => {
        if (change && change.window === 'panel' && change.visible === false) cancelRef.current();
      }),
    );
    const onVisibility = () => {
      if (document.visibilityState === 'hidden') cancelRef.current();
    };
    document.addEventListener('visibilitychange', onVisibility);
    return () => document.removeEventListener('visibilitychange', onVisibility);
  }, [add]);

  const builtInName = base.id === 'dark' ? t('theme_tab', 'dark', 'Dark') : base.id === 'light' ? t('theme_tab', 'light', 'Light') : base.name;
  const placeholder = `${builtInName} ${t('theme_tab', 'custom_suffix', 'custom')}`;
  const trimmed = name.trim();

  const create = () => {
    if (!trimmed) return;
    endTrial();
    const store = themeStore.getState();
    const id = store.createCustomTheme({ name: trimmed, colors });
    store.setTheme(id);
    onClose();
  };

  const save = () => {
    if (target.kind !== 'edit') return;
    endTrial();
    themeStore.getState().updateCustomTheme(target.theme.id, { colors });
    onClose();
  };

  const title = target.kind === 'edit' ? `${t('theme_tab', 'edit', 'Edit')}: ${target.theme.name}` : t('theme_tab', 'customize_colors', 'Customize colors');

  return (
    <div className="settings-dialog-backdrop">
      <div className="settings-dialog settings-theme-editor glass-card" role="dialog" aria-modal="true" aria-label={title}>
        <div className="settings-dialog-head">
          <h3 className="settings-dialog-title">{title}</h3>
          <button type="button" className="settings-round-button" aria-label={t('theme_tab', 'close', 'Close')} data-tooltip={t('theme_tab', 'close', 'Close')} onClick={cancel}>
            <X size={14} aria-hidden />
          </button>
        </div>
        <ColorRow
          label={t('theme_tab', 'background', 'Background')}
          description={t('theme_tab', 'background_description', 'Application background color')}
          value={colors.background}
          onChange={(v) => change('background', v)}
        />
        <ColorRow
          label={t('theme_tab', 'background_solid_mode', 'Solid Background Mode')}
          description={t('theme_tab', 'background_solid_mode_description', '')}
          value={colors.backgroundSolid || colors.background}
          onChange={(v) => change('backgroundSolid', v)}
        />
        <ColorRow label={t('theme_tab', 'text', 'Text')} description={t('theme_tab', 'text_description', 'Main text color')} value={colors.text} onChange={(v) => change('text', v)} />
        {target.kind === 'create' ? (
          <>
            <p className="settings-preview-note">{t('theme_tab', 'preview_mode_active', 'Preview mode active - Changes are temporary')}</p>
            <label className="settings-theme-name">
              <span>{t('theme_tab', 'new_theme_name_label', 'New theme name')}</span>
              <input
                type="text"
                value={name}
                placeholder={placeholder}
                onChange={(e) => setName(e.target.value)}
                onKeyDown={(e) => {
                  if (e.key === 'Enter' && !e.nativeEvent.isComposing) create();
                }}
              />
            </label>
          </>
        ) : null}
        <div className="settings-dialog-actions">
          <button type="button" className="settings-button" onClick={cancel}>
            {t('settings', 'cancel', 'Cancel')}
          </button>
          {target.kind === 'create' ? (
            <button type="button" className="settings-button settings-button-primary" disabled={!trimmed} onClick={create}>
              {isBuiltIn(base.id) ? t('theme_tab', 'create', 'Create') : t('theme_tab', 'save_as_new', 'Save as new')}
            </button>
          ) : (
            <button type="button" className="settings-button settings-button-primary" onClick={save}>
              {t('theme_tab', 'save_changes', 'Save changes')}
            </button>
          )}
        </div>
      </div>
    </div>
  );
}
