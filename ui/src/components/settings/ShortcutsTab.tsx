// The Shortcuts tab: the global shortcuts in two groups, the fixed help shortcut, tips and the reset
// of every shortcut to its default.
import { ChevronsDown, ChevronsUp, CircleHelp, Contrast, EyeOff, Headphones, Lightbulb, MessageCircle, MousePointer2, NotebookPen, ScanSearch, Settings } from 'lucide-react';
import { useState, type ComponentType } from 'react';
import { usePlatform } from '../../hooks/usePlatform';
import { useToast } from '../../hooks/useToast';
import { useLocale } from '../../i18n';
import { defaultSettings, settingsStore, SHORTCUTS, useSettingsStore, type SettingsState, type ShortcutField } from '../../stores/settings';
import { ConfirmDialog } from './ConfirmDialog';
import { KeyCaps } from './KeyCaps';
import { SettingsGroup, SettingsRow, SmallButton } from './SettingsControls';
import { ShortcutRow } from './ShortcutRow';

type Setter = (accelerator: string) => Promise<boolean>;

interface RowSpec {
  field: ShortcutField;
  title: [string, string, string];
  help: [string, string, string];
  Icon: ComponentType<{ size?: number; 'aria-hidden'?: boolean }>;
  setter: (s: SettingsState) => Setter;
  macOnly?: boolean;
}

const WINDOWS: RowSpec[] = [
  { field: 'shortcutListen', title: ['shortcuts_tab', 'listen_window', 'Open listen window'], help: ['shortcuts_tab', 'listen_window_desc', ''], Icon: Headphones, setter: (s) => s.setShortcutListen },
  { field: 'shortcutContext', title: ['shortcuts_tab', 'context_window', 'Analyze my screen'], help: ['shortcuts_tab', 'context_window_desc', ''], Icon: ScanSearch, setter: (s) => s.setShortcutContext },
  { field: 'shortcutAnswer', title: ['shortcuts_tab', 'ask_window', 'Open ask window'], help: ['shortcuts_tab', 'ask_window_desc', ''], Icon: MessageCircle, setter: (s) => s.setShortcutAnswer },
  { field: 'shortcutNotes', title: ['shortcuts_tab', 'notes_window', 'Open notes window'], help: ['shortcuts_tab', 'notes_window_desc', ''], Icon: NotebookPen, setter: (s) => s.setShortcutNotes },
  { field: 'shortcutPanel', title: ['shortcuts_tab', 'panel_window', 'Open params window'], help: ['shortcuts_tab', 'panel_window_desc', ''], Icon: Settings, setter: (s) => s.setShortcutPanel },
];

const INTERFACE: RowSpec[] = [
  { field: 'shortcutOpacity', title: ['shortcuts_tab', 'toggle_interface_opacity', 'Toggle window transparency'], help: ['shortcuts_tab', 'toggle_interface_opacity_desc', ''], Icon: Contrast, setter: (s) => s.setShortcutOpacity },
  { field: 'shortcutOpacityUp', title: ['shortcuts_tab', 'increase_interface_opacity', 'More solid windows'], help: ['shortcuts_tab', 'increase_interface_opacity_desc', ''], Icon: ChevronsUp, setter: (s) => s.setShortcutOpacityUp },
  { field: 'shortcutOpacityDown', title: ['shortcuts_tab', 'decrease_interface_opacity', 'More transparent windows'], help: ['shortcuts_tab', 'decrease_interface_opacity_desc', ''], Icon: ChevronsDown, setter: (s) => s.setShortcutOpacityDown },
  { field: 'shortcutCursorPrivate', title: ['cursor_private', 'title', 'Private cursor'], help: ['cursor_private', 'description', ''], Icon: MousePointer2, setter: (s) => s.setShortcutCursorPrivate, macOnly: true },
  { field: 'shortcutHide', title: ['shortcuts_tab', 'show_hide_app', 'Show/Hide App'], help: ['shortcuts_tab', 'show_hide_app_desc', ''], Icon: EyeOff, setter: (s) => s.setShortcutHide },
];

export function ShortcutsTab() {
  const { t } = useLocale();
  const toast = useToast();
  const isMac = usePlatform() === 'macos';
  const values = useSettingsStore((s) => s);
  const defaults = defaultSettings();
  const [resetOpen, setResetOpen] = useState(false);

  const row = (spec: RowSpec) => {
    if (spec.macOnly && !isMac) return null;
    const others = SHORTCUTS.filter((s) => s.field !== spec.field).map((s) => values[s.field]);
    const title = t(...spec.title);
    return (
      <ShortcutRow
        key={spec.field}
        title={title}
        help={t(...spec.help)}
        Icon={spec.Icon}
        value={values[spec.field]}
        defaultValue={spec.field === 'shortcutCursorPrivate' ? (isMac ? 'CommandOrControl+Shift+K' : '') : defaults[spec.field]}
        others={others}
        isMac={isMac}
        onChange={(accelerator) => spec.setter(settingsStore.getState())(accelerator)}
      />
    );
  };

  const reset = async () => {
    try {
      if (await settingsStore.getState().resetShortcutSettings()) {
        toast.success(t('shortcuts_tab', 'toast_reset_success', 'Shortcuts restored to defaults.'));
        setResetOpen(false);
      } else {
        toast.warning(t('shortcuts_tab', 'toast_reset_partial', 'Some shortcuts could not be restored. Please review conflicts.'));
      }
    } catch {
      toast.error(t('shortcuts_tab', 'toast_reset_failed_now', 'Unable to reset shortcuts right now.'));
    }
  };

  return (
    <div className="settings-tab" data-tab="shortcuts">
      <div className="settings-block settings-tips">
        <Lightbulb size={16} aria-hidden />
        <div>
          <div className="settings-row-title">{t('shortcuts_tab', 'shortcuts_tips', 'Tips')}</div>
          <ul>
            <li>{t('shortcuts_tab', 'click_and_press', 'Hold desired keys then press the final key')}</li>
            <li>{t('shortcuts_tab', 'mac_pc_tip', 'Use Cmd (⌘) on Mac, Ctrl on PC')}</li>
            <li>{t('shortcuts_tab', 'avoid_system_shortcuts', 'Avoid existing system shortcuts')}</li>
          </ul>
        </div>
      </div>
      <SettingsGroup id="windows" title={t('shortcuts_tab', 'window_management', 'Open / Close Windows')}>
        {WINDOWS.map(row)}
      </SettingsGroup>
      <SettingsGroup id="interface" title={t('shortcuts_tab', 'interface_controls', 'Interface & Controls')}>
        {INTERFACE.map(row)}
        <div className="settings-shortcut-row" data-shortcut="help">
          <span className="settings-shortcut-icon">
            <CircleHelp size={16} aria-hidden />
          </span>
          <div className="settings-row-text">
            <div className="settings-row-title">{t('shortcuts_tab', 'help_window_shortcut', 'Open help window')}</div>
            <div className="settings-row-help">{t('shortcuts_tab', 'help_window_shortcut_desc', '')}</div>
          </div>
          <div className="settings-row-control">
            <KeyCaps accelerator={isMac ? 'Cmd+/' : 'Ctrl+/'} isMac={isMac} />
          </div>
        </div>
      </SettingsGroup>
      <div className="settings-reset-block">
        <SettingsRow id="reset-shortcuts" title={t('shortcuts_tab', 'reset_shortcuts', 'Reset shortcuts')} help={t('shortcuts_tab', 'reset_shortcuts_help', 'Back to the default shortcuts.')}>
          <SmallButton tone="danger" onClick={() => setResetOpen(true)}>
            {t('theme_tab', 'reset', 'Reset')}
          </SmallButton>
        </SettingsRow>
      </div>
      <ConfirmDialog
        open={resetOpen}
        title={t('shortcuts_tab', 'confirm_reset_title', 'Reset shortcuts')}
        message={t('shortcuts_tab', 'confirm_reset_message', '')}
        confirmLabel={t('theme_tab', 'reset_confirm', 'Reset')}
        tone="danger"
        onConfirm={() => void reset()}
        onClose={() => setResetOpen(false)}
      />
    </div>
  );
}
