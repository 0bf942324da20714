import { useEscapeLayer } from '../../../hooks/useEscapeLayer';
import type { Translate } from './types';

export function DeleteNoteDialog({ t, deleting, onCancel, onConfirm }: { t: Translate; deleting: boolean; onCancel: () => void; onConfirm: () => void }) {
  useEscapeLayer(() => {
    if (!deleting) onCancel();
  });
  return (
    <div className="dialog-backdrop">
      <div className="dialog" role="alertdialog" aria-modal="true" aria-labelledby="delete-note-title">
        <h2 id="delete-note-title">{t('notes', 'delete_confirm_title', 'Delete Note?')}</h2>
        <p>{t('notes', 'delete_confirm_message', 'This note will be permanently deleted. This action cannot be undone.')}</p>
        <div className="dialog-actions">
          <button type="button" className="notes-button" disabled={deleting} onClick={onCancel}>
            {t('notes', 'cancel', 'Cancel')}
          </button>
          <button type="button" className="notes-button danger" disabled={deleting} onClick={onConfirm}>
            {t('notes', 'delete_confirm', 'Delete')}
          </button>
        </div>
      </div>
    </div>
  );
}
