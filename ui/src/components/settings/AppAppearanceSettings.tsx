// How the program appears in the macOS Dock, the Windows taskbar or a Linux task bar: shown or not,
// its icon style, its animation during Listen and (macOS, Windows) a picture of the user's own. Every
// change sends one member to native code and shows what it answers; a failure shows its text with
// "Retry", which reads the preferences again.
import { useCallback, useEffect, useState } from 'react';
import { dockPrefsApi } from '../../bridge/api/desktop';
import type { DockPreferences } from '../../bridge/commands';
import { useLocale } from '../../i18n';
import { VrixLogo } from '../features/branding/VrixLogo';
import { errorText } from './errorText';
import { SettingsRow, SmallButton, Switch } from './SettingsControls';

// The text group of each platform with a block, and what that platform's block offers.
const FORMS: Record<string, { group: string; styles: boolean; animation: boolean; customIcon: boolean }> = {
  macos: { group: 'mac_dock', styles: true, animation: true, customIcon: true },
  windows: { group: 'windows_taskbar', styles: false, animation: false, customIcon: true },
  linux: { group: 'linux_taskbar', styles: true, animation: true, customIcon: false },
};

export function appearanceForm(platform: string | null) {
  return platform ? FORMS[platform] ?? null : null;
}

const STYLES: { id: DockPreferences['iconStyle']; key: string; fallback: string; color: string }[] = [
  { id: 'classic', key: 'style_classic', fallback: 'Classic', color: '#111' },
  { id: 'night', key: 'style_night', fallback: 'Night', color: '#fff' },
];

export function AppAppearanceSettings({ platform }: { platform: string | null }) {
  const { t } = useLocale();
  const form = appearanceForm(platform);
  const [prefs, setPrefs] = useState<DockPreferences | null>(null);
  const [busy, setBusy] = useState(false);
  // null: no failure; "": a failure without a text of its own.
  const [error, setError] = useState<string | null>(null);

  const load = useCallback(async () => {
    try {
      setPrefs(await dockPrefsApi.get());
      setError(null);
    } catch (e) {
      setError(errorText(e));
    }
  }, []);

  useEffect(() => {
    if (form) void load();
  }, [form, load]);

  if (!form) return null;
  const text = (key: string, fallback = '') => {
    const own = t('settings', `${form.group}.${key}`, '');
    return own || t('settings', `mac_dock.${key}`, fallback);
  };

  const change = async (call: () => Promise<DockPreferences | null>) => {
    if (busy) return;
    setBusy(true);
    setError(null);
    try {
      const next = await call();
      if (next) setPrefs(next);
    } catch (e) {
      setError(errorText(e));
    } finally {
      setBusy(false);
    }
  };

  const disabled = busy || prefs === null;
  const custom = !!prefs?.iconPng;
  const style = prefs?.iconStyle ?? 'classic';

  return (
    <div className="settings-appearance" data-platform={platform ?? ''}>
      <SettingsRow id="dock-visible" title={text('title')} help={text('help')}>
        <Switch
          label={text('visible', 'Show in Dock')}
          checked={prefs?.visible ?? true}
          disabled={disabled}
          onChange={(visible) => void change(() => dockPrefsApi.setVisible(visible))}
        />
      </SettingsRow>
      {error !== null ? (
        <div className="settings-appearance-error" role="alert">
          <span className="settings-tone-error">{error || t('settings', 'dock_prefs_failed', 'Unable to update the app appearance.')}</span>
          <SmallButton onClick={() => void load()}>{t('settings', 'retry', 'Retry')}</SmallButton>
        </div>
      ) : null}
      {form.styles ? (
        <SettingsRow id="dock-style" title={text('preview', 'Icon')}>
          <div className="settings-icon-tiles" role="radiogroup" aria-label={text('style', 'Icon style')}>
            {STYLES.map((s) => {
              const selected = !custom && style === s.id;
              return (
                <button
                  key={s.id}
                  type="button"
                  role="radio"
                  aria-checked={selected}
                  disabled={disabled}
                  className={`settings-icon-tile settings-icon-tile-${s.id}${selected ? ' settings-icon-tile-selected' : ''}`}
                  onClick={() => void change(() => dockPrefsApi.setIconStyle(s.id))}
                >
                  <span className="settings-icon-tile-art">
                    <VrixLogo size={28} stroke={2} dot={10} color={s.color} />
                  </span>
                  <span className="settings-icon-tile-label">{text(s.key, s.fallback)}</span>
                </button>
              );
            })}
          </div>
        </SettingsRow>
      ) : null}
      {form.animation ? (
        <SettingsRow id="dock-animate" title={text('animate', 'Animate the icon during Listen')} help={text('animate_help')}>
          <Switch
            label={text('animate', 'Animate the icon during Listen')}
            checked={prefs?.animateListen ?? true}
            disabled={disabled || custom}
            onChange={(animateListen) => void change(() => dockPrefsApi.setAnimateListen(animateListen))}
          />
        </SettingsRow>
      ) : null}
      {form.customIcon ? (
        <SettingsRow id="dock-icon" title={text('choose', 'Choose an icon')} help={text('formats')}>
          <div className="settings-custom-icon">
            {custom ? <img className="settings-custom-icon-preview" alt="" src={`data:image/png;base64,${prefs!.iconPng}`} /> : null}
            <SmallButton disabled={disabled} onClick={() => void change(() => dockPrefsApi.chooseIcon())}>
              {text('choose', 'Choose an icon')}
            </SmallButton>
            <SmallButton disabled={disabled || !custom} onClick={() => void change(() => dockPrefsApi.resetIcon())}>
              {text('reset', 'Restore Vrix icon')}
            </SmallButton>
          </div>
        </SettingsRow>
      ) : null}
    </div>
  );
}
