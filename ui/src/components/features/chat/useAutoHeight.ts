// The Ask window's height: it grows to fit the chat and never shrinks by itself; a manual resize
// turns it off for the rest of the page's life.
import { useCallback, useRef, type RefObject } from 'react';
import { currentWindow } from '../../../bridge/window';
import { setWindowHeight } from '../../../hooks/windowSize';
import { useResizeTrigger } from '../../../hooks/useResizeTrigger';

export const EMPTY_MIN_HEIGHT = 580;
export const CHAT_MIN_HEIGHT = 400;
export const CAP_FLOOR = 480;
export const UNKNOWN_AVAILABLE = 800;
export const HEIGHT_TOLERANCE_PX = 10;

export interface HeightInputs {
  titleBar: number;
  inputSection: number;
  content: number;
  empty: boolean;
  availableHeight: number | null;
  currentHeight: number;
}

// The height to set, or null to leave the window as it is.
export function autoHeight({ titleBar, inputSection, content, empty, availableHeight, currentHeight }: HeightInputs): number | null {
  const wanted = titleBar + inputSection + content + 24 + 16;
  const minimum = empty ? EMPTY_MIN_HEIGHT : CHAT_MIN_HEIGHT;
  const available = availableHeight !== null && Number.isFinite(availableHeight) && availableHeight > 0 ? Math.floor(availableHeight * 0.85) : UNKNOWN_AVAILABLE;
  const floor = Math.min(minimum, available);
  const cap = Math.max(CAP_FLOOR, floor);
  const target = Math.min(Math.max(wanted, floor), cap);
  if (target < currentHeight) return null;
  return Math.abs(target - currentHeight) > HEIGHT_TOLERANCE_PX ? target : null;
}

export function useAutoHeight({
  rootRef,
  scrollRef,
  empty,
  replyLength,
  messageCount,
  streaming,
}: {
  rootRef: RefObject<HTMLElement | null>;
  scrollRef: RefObject<HTMLElement | null>;
  empty: boolean;
  replyLength: number;
  messageCount: number;
  streaming: boolean;
}) {
  const manual = useRef(false);
  const emptyRef = useRef(empty);
  emptyRef.current = empty;
  const fit = useCallback(() => {
    const root = rootRef.current;
    if (manual.current || !root) return;
    const titleBar = (root.querySelector('[data-title-bar]') as HTMLElement | null)?.offsetHeight ?? 32;
    const inputSection = (root.querySelector('.chat-composer') as HTMLElement | null)?.offsetHeight ?? 120;
    const content = scrollRef.current?.scrollHeight ?? 120;
    void (async () => {
      try {
        const [size, scale] = await Promise.all([currentWindow.innerSize(), currentWindow.scaleFactor()]);
        const s = scale > 0 ? scale : 1;
        const available = typeof window.screen?.availHeight === 'number' ? window.screen.availHeight : null;
        const target = autoHeight({ titleBar, inputSection, content, empty: emptyRef.current, availableHeight: available, currentHeight: size.height / s });
        if (target !== null && !manual.current) await setWindowHeight(target);
      } catch (e) {
        console.error('❌ Failed to fit the Ask window height:', e);
      }
    })();
  }, [rootRef, scrollRef]);
  useResizeTrigger(fit, [replyLength > 0, messageCount, replyLength, Math.floor(replyLength / 50)], { throttled: streaming, enabled: !manual.current });
  return { onManualResizeStart: () => void (manual.current = true) };
}
