// What Vrix will use from the listen context, said in one line: the long form in the context
// editor's footer, the short form on the Ready screen's link and the mode button. The résumé and the
// documents count only outside "My voice", where they are not used.
import type { ListenMode } from './modes';
import type { Translate } from './useListenSession';

export interface ContextIndicators {
  hasContext: boolean;
  hasDescription: boolean;
  hasResume: boolean;
  attachments: number;
}

export const NO_INDICATORS: ContextIndicators = { hasContext: false, hasDescription: false, hasResume: false, attachments: 0 };

const MODE_SUMMARY: Record<ListenMode, [string, string]> = {
  interview: ['context.summary_mode_interview', 'Interview mode'],
  meeting: ['context.summary_mode_meeting', 'Meeting mode'],
  free: ['context.summary_mode_free', 'My voice (microphone)'],
};

function parts(t: Translate, mode: ListenMode, c: Omit<ContextIndicators, 'hasContext'>, short: boolean): string[] {
  const out: string[] = [];
  const documents = mode !== 'free';
  if (documents && c.hasResume) out.push(t('listen', 'context.summary_cv', 'CV'));
  if (documents && c.attachments > 0) {
    if (c.attachments === 1) out.push(short ? t('listen', 'context.summary_document_one_short', '1 doc') : t('listen', 'context.summary_document_one', '1 document'));
    else
      out.push(
        (short ? t('listen', 'context.summary_documents_short', '{count} docs') : t('listen', 'context.summary_documents', '{count} documents')).replace('{count}', String(c.attachments)),
      );
  }
  if (c.hasDescription) out.push(t('listen', 'context.summary_description', 'description'));
  return out;
}

export function longContextSummary(t: Translate, mode: ListenMode, c: Omit<ContextIndicators, 'hasContext'>): string {
  const [key, fallback] = MODE_SUMMARY[mode];
  return [t('listen', key, fallback), ...parts(t, mode, c, false)].join(' · ');
}

// None when nothing is set.
export function shortContextSummary(t: Translate, mode: ListenMode, c: ContextIndicators): string | null {
  const p = parts(t, mode, c, true);
  return p.length > 0 ? p.join(' + ') : null;
}
