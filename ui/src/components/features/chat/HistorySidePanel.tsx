// The conversation history beside the chat: opening it widens the window to 940 px, closing it
// narrows it to 600 px, and each change lays the docked windows out again. The panel takes a share
// of the chat area (36 % at start, 30 to 55 %), set with its grip.
import { useEffect, useRef, useState, type ReactNode, type RefObject } from 'react';
import { dockDragApi } from '../../../bridge/api/desktop';
import { setWindowWidth } from '../../../hooks/windowSize';
import { useLocale } from '../../../i18n';
import { ListenResizeHandle } from '../../listen/ListenResizeHandle';
import { ConversationHistory } from './ConversationHistory';
import type { ChatConversation } from './conversationService';

export const WIDTH_WITH_PANEL = 940;
export const WIDTH_WITHOUT_PANEL = 600;
export const PANEL_START_SHARE = 36;
export const PANEL_MIN_WIDTH_PX = 260;
export const clampPanelShare = (p: number) => (Number.isFinite(p) ? Math.min(55, Math.max(30, p)) : PANEL_START_SHARE);

async function fitWindow(width: number): Promise<void> {
  try {
    await setWindowWidth(width);
    await dockDragApi.reflow();
  } catch (e) {
    console.error('❌ Failed to resize the window for the history panel:', e);
  }
}

// The window width that follows the panel's open state, after the first render only.
export function useHistoryWindowWidth(enabled: boolean, open: boolean): void {
  const first = useRef(true);
  useEffect(() => {
    if (!enabled) return;
    if (first.current) {
      first.current = false;
      return;
    }
    void fitWindow(open ? WIDTH_WITH_PANEL : WIDTH_WITHOUT_PANEL);
  }, [enabled, open]);
  useEffect(() => {
    if (!enabled) return undefined;
    return () => void fitWindow(WIDTH_WITHOUT_PANEL);
  }, [enabled]);
}

export function HistorySidePanel({
  rowRef,
  conversationType,
  onConversationSelected,
  emptyState,
}: {
  rowRef: RefObject<HTMLElement | null>;
  conversationType?: string;
  onConversationSelected: (c: ChatConversation) => void;
  emptyState?: ReactNode;
}) {
  const { t } = useLocale();
  const [share, setShare] = useState(PANEL_START_SHARE);
  return (
    <>
      <ListenResizeHandle
        percent={share}
        onChange={setShare}
        rowRef={rowRef}
        clamp={clampPanelShare}
        label={t('conversations', 'resize_panel', 'Resize side panel')}
        hint={t('conversations', 'resize_panel_hint', 'Drag to resize side panel')}
      />
      <aside className="history-side-panel" style={{ flexBasis: `${share}%`, minWidth: PANEL_MIN_WIDTH_PX }} aria-label={t('conversations', 'title', 'Conversation history')}>
        <ConversationHistory type={conversationType} isOpen onConversationSelected={onConversationSelected} emptyState={emptyState} />
      </aside>
    </>
  );
}
