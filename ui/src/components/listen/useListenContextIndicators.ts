// The window's context indicators: whether the stored context says anything (description or last
// screen analysis), whether it has a description, whether a résumé is stored and how many context
// documents. Read at start-up and again whenever the context or the documents change.
import { useCallback, useEffect, useRef, useState } from 'react';
import { realtimeApi } from '../../bridge/api/realtime';
import { resumeApi } from '../../bridge/api/resume';
import { NO_INDICATORS, type ContextIndicators } from './contextSummary';

const filled = (v: unknown) => typeof v === 'string' && v.trim() !== '';

export function useListenContextIndicators(): { indicators: ContextIndicators; refresh: () => void } {
  const [indicators, setIndicators] = useState<ContextIndicators>(NO_INDICATORS);
  const generation = useRef(0);
  const refresh = useCallback(() => {
    const mine = ++generation.current;
    void Promise.all([
      realtimeApi.getListenContext().catch(() => null),
      resumeApi.getStatus().catch(() => null),
      resumeApi.getAttachments().catch(() => []),
    ]).then(([context, resume, attachments]) => {
      if (mine !== generation.current) return;
      const hasDescription = filled(context?.description);
      setIndicators({
        hasContext: hasDescription || filled(context?.screenContext),
        hasDescription,
        hasResume: resume !== null && resume !== undefined,
        attachments: Array.isArray(attachments) ? attachments.length : 0,
      });
    });
  }, []);
  useEffect(refresh, [refresh]);
  return { indicators, refresh };
}
