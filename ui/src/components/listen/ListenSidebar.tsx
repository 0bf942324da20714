// The narrow column of panel buttons left of the content. The panels themselves come with their
// screens: Questions always selects its panel, the others toggle back to it.
import { History, Languages, MessageCircleQuestionMark, PenLine, ScrollText } from 'lucide-react';
import type { Translate } from './useListenSession';

const ICON = { size: 16, strokeWidth: 1.8, 'aria-hidden': true } as const;

export type SidePanel = 'requests' | 'transcript' | 'context' | 'history' | 'translate' | null;

export function ListenSidebar({ t, panel, onSelect, translating = false, hasContext = false }: { t: Translate; panel: SidePanel; onSelect: (p: SidePanel) => void; translating?: boolean; hasContext?: boolean }) {
  const questionsActive = panel === 'requests' || panel === null;
  const toggle = (p: SidePanel) => onSelect(panel === p ? 'requests' : p);
  return (
    <nav className="listen-sidebar no-drag" aria-label={t('listen', 'requests_title', 'Questions')}>
      <button
        type="button"
        className="listen-sidebar-button"
        aria-pressed={questionsActive}
        data-tooltip={t('listen', 'requests_title', 'Questions')}
        aria-label={t('listen', 'requests_title', 'Questions')}
        onClick={() => onSelect('requests')}
      >
        <MessageCircleQuestionMark {...ICON} />
      </button>
      <button
        type="button"
        className="listen-sidebar-button"
        aria-pressed={panel === 'transcript'}
        data-tooltip={t('listen', 'transcript_suffix', 'Transcript')}
        aria-label={t('listen', 'transcript_suffix', 'Transcript')}
        onClick={() => onSelect(panel === 'transcript' ? 'requests' : 'transcript')}
      >
        <ScrollText {...ICON} />
      </button>
      <button
        type="button"
        className="listen-sidebar-button"
        aria-pressed={panel === 'context'}
        data-tooltip={t('listen', 'context.button', 'Context')}
        aria-label={t('listen', 'context.button', 'Context')}
        onClick={() => toggle('context')}
      >
        <PenLine {...ICON} />
        {hasContext && <span className="listen-context-dot" data-testid="listen-context-dot" aria-hidden="true" />}
      </button>
      <button
        type="button"
        className="listen-sidebar-button"
        aria-pressed={panel === 'history'}
        data-tooltip={t('listen', 'history_title', 'Conversation history')}
        aria-label={t('listen', 'history_title', 'Conversation history')}
        onClick={() => toggle('history')}
      >
        <History {...ICON} />
      </button>
      <button
        type="button"
        className={translating ? 'listen-sidebar-button is-translating' : 'listen-sidebar-button'}
        aria-pressed={panel === 'translate'}
        data-tooltip={t('listen', 'translate', 'Translate')}
        aria-label={t('listen', 'translate', 'Translate')}
        onClick={() => toggle('translate')}
      >
        <Languages {...ICON} />
      </button>
    </nav>
  );
}
