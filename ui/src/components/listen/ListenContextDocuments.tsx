// The context documents: the résumé ("CV") and other documents, added through the system's file
// dialog and shown as chips with a remove button. While a document is read its chip says so; a
// document that cannot be read is reported and the others stay.
import { useState } from 'react';
import { resumeApi } from '../../bridge/api/resume';
import type { Attachment, ResumeStatus } from '../../bridge/commands';
import type { SessionToasts, Translate } from './useListenSession';

export interface ListenContextDocumentsProps {
  t: Translate;
  free: boolean;
  resume: ResumeStatus | null;
  attachments: Attachment[];
  disabled?: boolean;
  adding: boolean;
  adder: DocumentAdder;
}

export type DocumentAdder = ReturnType<typeof useDocumentAdder>;

const baseName = (path: string) => path.split(/[\\/]/).pop() ?? path;
const failureText = (e: unknown) => (e instanceof Error ? e.message : typeof e === 'string' ? e : JSON.stringify(e));

export function useDocumentAdder({ toast, onChanged, setAdding }: { toast: SessionToasts; onChanged: () => Promise<void> | void; setAdding: (adding: boolean) => void }) {
  const [reading, setReading] = useState<string | null>(null);
  const [failed, setFailed] = useState<{ name: string; text: string } | null>(null);
  const add = async (kind: 'resume' | 'attachment') => {
    let path: string | null;
    try {
      path = await resumeApi.pickDocument();
    } catch (e) {
      toast.error(failureText(e));
      return;
    }
    if (!path) return;
    setAdding(true);
    setFailed(null);
    setReading(baseName(path));
    try {
      if (kind === 'resume') await resumeApi.uploadResume(path);
      else await resumeApi.uploadAttachment(path);
      await onChanged();
    } catch (e) {
      console.error('❌ document upload failed', e);
      toast.error(failureText(e));
      setFailed({ name: baseName(path), text: failureText(e) });
    } finally {
      setReading(null);
      setAdding(false);
    }
  };
  const remove = async (what: () => Promise<unknown>) => {
    try {
      await what();
      await onChanged();
    } catch (e) {
      console.error('❌ document removal failed', e);
      toast.error(failureText(e));
    }
  };
  return { add, remove, reading, failed, dismiss: () => setFailed(null) };
}

export function ListenContextDocuments({ t, free, resume, attachments, disabled, adding, adder }: ListenContextDocumentsProps) {
  const { add } = adder;
  const off = free || adding || disabled;
  return (
    <section className={free ? 'listen-context-documents is-dimmed' : 'listen-context-documents'}>
      <header className="listen-context-section-title">
        <h3>{t('listen', 'context.documents_title', 'Documents')}</h3>
        {free && <span className="listen-hint">{t('listen', 'context.used_in_interview', 'used in Interview mode')}</span>}
      </header>
      <div className="listen-context-document-buttons">
        <button type="button" className="listen-button" disabled={off} onClick={() => void add('resume')}>
          <span aria-hidden="true">{resume ? '✓' : '▤'}</span> {t('listen', 'context.summary_cv', 'CV')}
        </button>
        <button type="button" className="listen-button" disabled={off} onClick={() => void add('attachment')}>
          {t('listen', 'context.add_document', 'Add document')}
        </button>
      </div>
      <DocumentChips t={t} resume={resume} attachments={attachments} adder={adder} />
    </section>
  );
}

// The documents as chips: each stored one with its remove button, the one being read, the one that
// could not be read.
export function DocumentChips({ t, resume, attachments, adder }: { t: Translate; resume: ResumeStatus | null; attachments: Attachment[]; adder: DocumentAdder }) {
  const { reading, failed, dismiss, remove: onRemove } = adder;
  return (
      <ul className="listen-context-chips">
        {resume && <DocumentChip t={t} name={resume.fileName} onRemove={() => void onRemove(() => resumeApi.clear())} />}
        {attachments.map((a) => (
          <DocumentChip key={a.id} t={t} name={a.fileName} onRemove={() => void onRemove(() => resumeApi.clearAttachment(a.id))} />
        ))}
        {reading !== null && (
          <li className="listen-context-chip is-reading" aria-busy="true">
            <span>{reading}</span> <span className="listen-hint">{t('listen', 'context.document_reading', 'Reading the document…')}</span>
          </li>
        )}
        {failed !== null && (
          <li className="listen-context-chip is-error" role="alert">
            <span>{failed.name}</span> <span>{failed.text}</span>
            <button type="button" className="listen-chip-remove" aria-label={t('common', 'close', 'Close')} data-tooltip={t('common', 'close', 'Close')} onClick={dismiss}>
              ×
            </button>
          </li>
        )}
      </ul>
  );
}

function DocumentChip({ t, name, onRemove }: { t: Translate; name: string; onRemove: () => void }) {
  return (
    <li className="listen-context-chip">
      <span>{name}</span>
      <button type="button" className="listen-chip-remove" aria-label={t('common', 'delete', 'Delete')} data-tooltip={t('common', 'delete', 'Delete')} onClick={onRemove}>
        ×
      </button>
    </li>
  );
}
