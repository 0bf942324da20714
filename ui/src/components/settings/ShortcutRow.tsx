// One global shortcut: its key caps, a click to capture a new combination, "Restore default" and
// "Clear shortcut". A refused combination shows why, and 1.5 s later the row takes its default
// again; a combination the system will not register puts the old one back and says so.
import { RotateCcw, X } from 'lucide-react';
import { useEffect, useRef, useState, type ComponentType, type KeyboardEvent } from 'react';
import { useEscapeLayer } from '../../hooks/useEscapeLayer';
import { useLocale } from '../../i18n';
import { trackEvent } from '../../lib/telemetry';
import { KeyCaps } from './KeyCaps';
import { acceleratorOf, MODIFIER_CODES, validateShortcut, type ShortcutError } from './shortcutCapture';

export const REFUSED_RESET_MS = 1_500;

export interface ShortcutRowProps {
  title: string;
  help: string;
  Icon: ComponentType<{ size?: number; 'aria-hidden'?: boolean }>;
  value: string;
  defaultValue: string;
  // The other rows' values, which this one may not take.
  others: readonly string[];
  isMac: boolean;
  // Answers whether the system registered the accelerator.
  onChange: (accelerator: string) => Promise<boolean>;
}

type RowError = { kind: 'refused'; key: ShortcutError } | { kind: 'register' };

export function ShortcutRow({ title, help, Icon, value, defaultValue, others, isMac, onChange }: ShortcutRowProps) {
  const { t } = useLocale();
  const [editing, setEditing] = useState(false);
  const [error, setError] = useState<RowError | null>(null);
  const [shaking, setShaking] = useState(false);
  const field = useRef<HTMLInputElement>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);

  useEffect(() => () => clearTimeout(timer.current), []);
  useEffect(() => {
    if (editing) field.current?.focus();
  }, [editing]);
  // While a refusal shows, the row waits for its default; the press is taken so that it closes nothing.
  useEscapeLayer(() => {
    if (!shaking) setEditing(false);
  }, editing);

  const apply = async (accelerator: string) => {
    const registered = await onChange(accelerator);
    setError(registered ? null : { kind: 'register' });
    return registered;
  };

  const onKeyDown = (e: KeyboardEvent<HTMLInputElement>) => {
    if (shaking) {
      e.preventDefault();
      return;
    }
    const held = { meta: e.metaKey, ctrl: e.ctrlKey, alt: e.altKey, shift: e.shiftKey };
    // A bare Escape leaves the capture (through the Escape layer) rather than becoming a shortcut.
    if (e.code === 'Escape' && !held.meta && !held.ctrl && !held.alt && !held.shift) return;
    e.preventDefault();
    e.stopPropagation();
    if (MODIFIER_CODES.includes(e.code)) return;
    const accelerator = acceleratorOf(held, e.code);
    const refused = validateShortcut(accelerator, others, isMac);
    if (refused) {
      setError({ kind: 'refused', key: refused });
      setShaking(true);
      timer.current = setTimeout(() => {
        setShaking(false);
        setEditing(false);
        void onChange(defaultValue);
      }, REFUSED_RESET_MS);
      return;
    }
    setEditing(false);
    setError(null);
    void apply(accelerator).then((ok) => ok && trackEvent('settings.shortcut_changed', { shortcutName: title }));
  };

  const errorText =
    error?.kind === 'refused'
      ? t('shortcuts_tab', error.key, error.key)
      : error?.kind === 'register'
        ? t('settings', 'toast_shortcut_register_failed', 'Unable to register this shortcut. It may already be in use.')
        : '';

  return (
    <div className="settings-shortcut-row" data-shortcut={title}>
      <span className="settings-shortcut-icon">
        <Icon size={16} aria-hidden />
      </span>
      <div className="settings-row-text">
        <div className="settings-row-title">{title}</div>
        <div className="settings-row-help">{help}</div>
        {errorText ? (
          <div className="settings-row-help settings-tone-error" role="alert">
            {errorText}
          </div>
        ) : null}
      </div>
      <div className="settings-row-control">
        {editing ? (
          <>
            <input
              ref={field}
              readOnly
              className={`settings-capture-field${shaking ? ' settings-capture-shake settings-input-invalid' : ''}`}
              aria-label={title}
              placeholder={t('shortcuts_tab', 'press_combination', 'Press a combination...')}
              onKeyDown={onKeyDown}
              onBlur={() => !shaking && setEditing(false)}
            />
            <button type="button" className="settings-round-button" aria-label={t('settings', 'cancel', 'Cancel')} data-tooltip={t('settings', 'cancel', 'Cancel')} onMouseDown={(e) => e.preventDefault()} onClick={() => !shaking && setEditing(false)}>
              <X size={12} aria-hidden />
            </button>
          </>
        ) : (
          <button
            type="button"
            className="settings-shortcut-caps"
            aria-label={`${title}: ${value || t('shortcuts_tab', 'click_to_change', 'Click to change')}`}
            onClick={() => {
              setError(null);
              setEditing(true);
            }}
          >
            {value ? <KeyCaps accelerator={value} isMac={isMac} /> : <span className="settings-row-help">{t('shortcuts_tab', 'click_to_change', 'Click to change')}</span>}
          </button>
        )}
        {defaultValue ? (
          <button type="button" className="settings-round-button" data-tooltip={t('shortcuts_tab', 'restore_default', 'Restore default')} aria-label={t('shortcuts_tab', 'restore_default', 'Restore default')} onClick={() => void apply(defaultValue)}>
            <RotateCcw size={12} aria-hidden />
          </button>
        ) : null}
        {value ? (
          <button type="button" className="settings-round-button" data-tooltip={t('shortcuts_tab', 'clear_shortcut', 'Clear shortcut')} aria-label={t('shortcuts_tab', 'clear_shortcut', 'Clear shortcut')} onClick={() => void apply('')}>
            <X size={12} aria-hidden />
          </button>
        ) : null}
      </div>
    </div>
  );
}
