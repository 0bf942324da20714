// The résumé of Interview and Meeting sessions: its file name with "Replace" and "Remove", or
// "Upload resume". A file that cannot be read keeps the résumé there was.
import { FileText, X } from 'lucide-react';
import { useEffect, useState } from 'react';
import { resumeApi } from '../../bridge/api/resume';
import type { ResumeStatus } from '../../bridge/commands';
import { useToast } from '../../hooks/useToast';
import { useLocale } from '../../i18n';
import { errorText } from './errorText';
import { SettingsRow, SmallButton } from './SettingsControls';

export function ResumeRow() {
  const { t } = useLocale();
  const toast = useToast();
  const [status, setStatus] = useState<ResumeStatus | null>(null);
  const [uploading, setUploading] = useState(false);

  useEffect(() => {
    let gone = false;
    resumeApi.getStatus().then(
      (s) => !gone && setStatus(s && typeof s.fileName === 'string' ? s : null),
      () => !gone && setStatus(null),
    );
    return () => {
      gone = true;
    };
  }, []);

  const upload = async () => {
    if (uploading) return;
    setUploading(true);
    try {
      const uploaded = await resumeApi.pickAndUpload();
      if (uploaded === null) return;
      setStatus(uploaded);
      toast.success(t('settings', 'resume_upload_success', 'Resume uploaded.'));
    } catch (e) {
      toast.error(errorText(e) || t('settings', 'resume_upload_failed', "Couldn't read that file. Try a different PDF or Word document."));
    } finally {
      setUploading(false);
    }
  };

  const remove = async () => {
    try {
      await resumeApi.clear();
      setStatus(null);
      toast.success(t('settings', 'resume_remove_success', 'Resume removed.'));
    } catch {
      toast.error(t('settings', 'resume_remove_failed', "Couldn't remove the resume."));
    }
  };

  const uploadingLabel = t('settings', 'resume_uploading_btn', 'Uploading...');
  return (
    <SettingsRow id="resume" title={t('settings', 'resume_title', 'Resume / CV')} help={t('settings', 'resume_help', '')}>
      {status ? (
        <div className="settings-resume">
          <span className="settings-resume-chip" data-tooltip={status.fileName}>
            <FileText size={14} aria-hidden />
            <span className="settings-resume-name" data-testid="resume-name">
              {status.fileName}
            </span>
          </span>
          <SmallButton onClick={() => void upload()} disabled={uploading}>
            {uploading ? uploadingLabel : t('settings', 'resume_replace_btn', 'Replace')}
          </SmallButton>
          <button
            type="button"
            className="settings-round-button"
            data-tooltip={t('settings', 'resume_remove_btn', 'Remove')}
            aria-label={t('settings', 'resume_remove_btn', 'Remove')}
            onClick={() => void remove()}
            disabled={uploading}
          >
            <X size={14} aria-hidden />
          </button>
        </div>
      ) : (
        <SmallButton onClick={() => void upload()} disabled={uploading}>
          {uploading ? uploadingLabel : t('settings', 'resume_upload_btn', 'Upload resume')}
        </SmallButton>
      )}
    </SettingsRow>
  );
}
