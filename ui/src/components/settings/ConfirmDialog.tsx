// The confirmation dialog of the Settings window's resets and of signing out: a title, a message,
// "Cancel" and the confirming button. Escape closes it (unless `locked`), and the page behind it does
// not scroll while it is open.
import { useEffect } from 'react';
import { useEscapeLayer } from '../../hooks/useEscapeLayer';
import { useLocale } from '../../i18n';

export interface ConfirmDialogProps {
  open: boolean;
  title: string;
  message: string;
  confirmLabel: string;
  onConfirm: () => void;
  onClose: () => void;
  // While the confirmed action runs: the buttons are disabled and Escape does nothing.
  locked?: boolean;
  tone?: 'normal' | 'danger';
}

export function ConfirmDialog({ open, title, message, confirmLabel, onConfirm, onClose, locked = false, tone = 'normal' }: ConfirmDialogProps) {
  const { t } = useLocale();
  // A locked dialog still takes the press, so that it does not reach the window behind it.
  useEscapeLayer(() => {
    if (!locked) onClose();
  }, open);

  useEffect(() => {
    if (!open) return undefined;
    const body = document.body;
    const before = body.style.overflow;
    body.style.overflow = 'hidden';
    return () => {
      body.style.overflow = before;
    };
  }, [open]);

  if (!open) return null;
  return (
    <div className="settings-dialog-backdrop" onClick={() => !locked && onClose()}>
      <div className="settings-dialog glass-card" role="dialog" aria-modal="true" aria-label={title} onClick={(e) => e.stopPropagation()}>
        <h3 className="settings-dialog-title">{title}</h3>
        <p className="settings-dialog-message">{message}</p>
        <div className="settings-dialog-actions">
          <button type="button" className="settings-button" onClick={onClose} disabled={locked}>
            {t('settings', 'cancel', 'Cancel')}
          </button>
          <button type="button" className={`settings-button settings-button-primary${tone === 'danger' ? ' settings-button-danger' : ''}`} onClick={onConfirm} disabled={locked}>
            {confirmLabel}
          </button>
        </div>
      </div>
    </div>
  );
}
