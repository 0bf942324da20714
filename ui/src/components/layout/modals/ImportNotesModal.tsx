// Markdown files from disk to manual notes: choose or drop files, see each one's progress and error.
import { FolderOpen, X } from 'lucide-react';
import { useRef, useState, type DragEvent } from 'react';
import { useEscapeLayer } from '../../../hooks/useEscapeLayer';
import { useToast } from '../../../hooks/useToast';
import { useLocale } from '../../../i18n/useLocale';
import { logger } from '../../../lib/logger';
import { markdownImporter, type ImportResult } from '../../features/notes/MarkdownImporter';

interface Progress {
  isImporting: boolean;
  currentFile: string;
  processed: number;
  total: number;
}

export interface ImportNotesModalProps {
  isOpen: boolean;
  onClose: () => void;
  onImportComplete: (result: ImportResult) => void;
}

export function ImportNotesModal(props: ImportNotesModalProps) {
  if (!props.isOpen) return null;
  return <ImportDialog {...props} />;
}

function ImportDialog({ onClose, onImportComplete }: ImportNotesModalProps) {
  const { t } = useLocale();
  const toast = useToast();
  const [files, setFiles] = useState<File[]>([]);
  const [progress, setProgress] = useState<Progress>({ isImporting: false, currentFile: '', processed: 0, total: 0 });
  const [failures, setFailures] = useState<Record<number, string>>({});
  const [dragging, setDragging] = useState(false);
  const chooser = useRef<HTMLInputElement>(null);
  const close = () => {
    if (!progress.isImporting) onClose();
  };
  useEscapeLayer(() => {
    close();
  });

  const take = (batch: File[]) => {
    const valid = batch.filter((f) => markdownImporter.isValidMarkdownFile(f));
    const rejected = batch.length - valid.length;
    if (rejected > 0) toast.warning(t('import', 'invalid_files_ignored', '{count} file(s) ignored - unsupported format').replace('{count}', String(rejected)));
    setFiles(valid);
    setFailures({});
  };

  const run = async () => {
    if (progress.isImporting || files.length === 0) return;
    const total = files.length;
    setFailures({});
    setProgress({ isImporting: true, currentFile: '', processed: 0, total });
    try {
      const result = await markdownImporter.importMultipleMarkdownFiles(files, {
        preserveMetadata: true,
        onFile: (file, index) => setProgress({ isImporting: true, currentFile: file.name, processed: index, total }),
        onFileDone: (_file, index, one) => {
          if (!one.success) setFailures((f) => ({ ...f, [index]: one.errors.join(', ') }));
        },
      });
      setProgress({ isImporting: false, currentFile: '', processed: total, total });
      if (result.errors.length > 0) {
        toast.warning(t('import', 'import_error_message', 'Some files could not be imported'));
        // The files that failed stay listed with their error; the dialog stays for the user to read them.
        return;
      }
      onImportComplete(result);
    } catch (e) {
      logger.error('Import failed:', { error: e });
      setProgress((p) => ({ ...p, isImporting: false }));
    }
  };

  const onDrop = (e: DragEvent) => {
    e.preventDefault();
    setDragging(false);
    if (!progress.isImporting) take(Array.from(e.dataTransfer.files));
  };

  const importLabel = `${t('import', 'import', 'Import')}${files.length ? ` (${files.length})` : ''}`;
  return (
    <div className="dialog-backdrop">
      <div className="dialog import-dialog" role="dialog" aria-modal="true" aria-labelledby="import-title">
        <header className="dialog-head">
          <h2 id="import-title">{t('import', 'import_notes', 'Import notes')}</h2>
          <button type="button" className="icon-button" aria-label={t('common', 'close', 'Close')} disabled={progress.isImporting} onClick={close}>
            <X size={16} />
          </button>
        </header>
        <div
          className={`drop-zone${dragging ? ' is-dragging' : ''}`}
          onDragOver={(e) => {
            e.preventDefault();
            setDragging(true);
          }}
          onDragLeave={() => setDragging(false)}
          onDrop={onDrop}
        >
          <FolderOpen size={28} aria-hidden="true" />
          <button type="button" className="notes-button" disabled={progress.isImporting} onClick={() => chooser.current?.click()}>
            {t('import', 'choose_files', 'Choose files')}
          </button>
          <p className="muted">{t('import', 'note_import_type_extension', 'Extension file accepted: .md , .mdx , .markdown')}</p>
          <input
            ref={chooser}
            type="file"
            hidden
            multiple
            accept={markdownImporter.getSupportedExtensions().join(',')}
            data-testid="import-files"
            onChange={(e) => {
              take(Array.from(e.currentTarget.files ?? []));
              e.currentTarget.value = '';
            }}
          />
        </div>
        {files.length > 0 && (
          <ul className="import-files" aria-label={t('import', 'selected_files', 'Selected files')}>
            {files.map((file, i) => (
              <li key={`${file.name}-${i}`} className={failures[i] ? 'has-error' : ''}>
                <span className="import-file-name">{file.name}</span>
                {failures[i] && <span className="import-file-error">{failures[i]}</span>}
                <button
                  type="button"
                  className="icon-button"
                  aria-label={t('common', 'delete', 'Delete')}
                  disabled={progress.isImporting}
                  onClick={() => {
                    setFiles((list) => list.filter((_, j) => j !== i));
                    setFailures({});
                  }}
                >
                  <X size={12} />
                </button>
              </li>
            ))}
          </ul>
        )}
        {progress.isImporting && (
          <div className="import-progress" role="status">
            <progress max={progress.total} value={progress.processed} />
            <span>
              {progress.currentFile} · {progress.processed} / {progress.total}
            </span>
          </div>
        )}
        <footer className="dialog-actions">
          <button type="button" className="notes-button" disabled={progress.isImporting} onClick={close}>
            {t('common', 'cancel', 'Cancel')}
          </button>
          <button type="button" className="notes-button primary" disabled={files.length === 0 || progress.isImporting} onClick={() => void run()}>
            {progress.isImporting ? t('import', 'importing', 'Importing...') : importLabel}
          </button>
        </footer>
      </div>
    </div>
  );
}

export default ImportNotesModal;
