// The narrow column of panel buttons left of the content. The panels themselves come with their
// screens: Questions always selects its panel, the others toggle back to it.
import type { Translate } from './useListenSession';

export type SidePanel = 'requests' | 'transcript' | 'context' | 'history' | 'translate' | null;

export function ListenSidebar({ t, panel, onSelect }: { t: Translate; panel: SidePanel; onSelect: (p: SidePanel) => void }) {
  const questionsActive = panel === 'requests' || panel === null;
  return (
    <nav className="listen-sidebar no-drag" aria-label={t('listen', 'requests_title', 'Questions')}>
      <button
        type="button"
        className="listen-sidebar-button"
        aria-pressed={questionsActive}
        title={t('listen', 'requests_title', 'Questions')}
        aria-label={t('listen', 'requests_title', 'Questions')}
        onClick={() => onSelect('requests')}
      >
        ?
      </button>
      <button
        type="button"
        className="listen-sidebar-button"
        aria-pressed={panel === 'transcript'}
        title={t('listen', 'transcript_suffix', 'Transcript')}
        aria-label={t('listen', 'transcript_suffix', 'Transcript')}
        onClick={() => onSelect(panel === 'transcript' ? 'requests' : 'transcript')}
      >
        ≡
      </button>
    </nav>
  );
}
