// Said during the live session when the company research found nothing; it goes by itself.
import { X } from 'lucide-react';
import { useEffect, useState } from 'react';
import { useLocale } from '../../i18n';

const SHOWN_MS = 10_000;

export function ResearchBanner() {
  const { t } = useLocale();
  const [shown, setShown] = useState(true);
  useEffect(() => {
    const timer = window.setTimeout(() => setShown(false), SHOWN_MS);
    return () => window.clearTimeout(timer);
  }, []);
  if (!shown) return null;
  return (
    <div className="practice-banner" role="status">
      <span>{t('training', 'practice_research_failed')}</span>
      <button type="button" className="practice-icon-button" aria-label={t('training', 'practice_close')} onClick={() => setShown(false)}>
        <X size={14} aria-hidden />
      </button>
    </div>
  );
}
