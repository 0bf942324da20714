import { AlertCircle, Check, Loader2 } from 'lucide-react';
import type { Note } from '../../../bridge/commands';
import type { Translate } from './types';

export function NoteStatusBadge({ t, status }: { t: Translate; status: Note['status'] | string }) {
  if (status === 'ready')
    return (
      <span className="note-status ready">
        <Check size={12} /> {t('notes', 'status_ready', 'Ready')}
      </span>
    );
  if (status === 'generating')
    return (
      <span className="note-status generating">
        <Loader2 size={12} className="spin" /> {t('notes', 'status_generating', 'Generating')}
      </span>
    );
  if (status === 'error')
    return (
      <span className="note-status error">
        <AlertCircle size={12} /> {t('notes', 'status_error', 'Error')}
      </span>
    );
  return <span className="note-status">{t('notes', 'status_unknown', 'Unknown')}</span>;
}
