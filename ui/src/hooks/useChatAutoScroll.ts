// Keeps a growing list at its bottom while the reader has not scrolled away from it: an upward
// wheel leaves the bottom, scrolling back within 48 px of it returns there.
import { useEffect, useRef, type RefObject } from 'react';

export const STICK_DISTANCE_PX = 48;
const GRACE_MS = 250;

export function nearBottom(el: { scrollHeight: number; scrollTop: number; clientHeight: number }): boolean {
  return el.scrollHeight - el.scrollTop - el.clientHeight <= STICK_DISTANCE_PX;
}

export function useChatAutoScroll({
  scrollRef,
  contentRef,
  content,
  count,
  streaming,
  enabled = true,
}: {
  scrollRef: RefObject<HTMLElement | null>;
  contentRef?: RefObject<HTMLElement | null>;
  content: string;
  count: number;
  streaming: boolean;
  enabled?: boolean;
}): void {
  const stuck = useRef(true);
  const grace = useRef(0);
  const wasStreaming = useRef(false);

  useEffect(() => {
    const el = scrollRef.current;
    if (!el || !enabled) return;
    const toBottom = () => {
      el.scrollTop = el.scrollHeight;
    };
    const onWheel = (e: WheelEvent) => {
      if (e.deltaY < 0 && Date.now() >= grace.current) stuck.current = false;
    };
    const onScroll = () => {
      if (nearBottom(el)) stuck.current = true;
    };
    el.addEventListener('wheel', onWheel, { passive: true });
    el.addEventListener('scroll', onScroll, { passive: true });
    const observer =
      typeof ResizeObserver === 'undefined'
        ? null
        : new ResizeObserver((entries) => {
            for (const entry of entries) {
              if (entry.target === el) grace.current = Date.now() + GRACE_MS;
              if (stuck.current) toBottom();
            }
          });
    observer?.observe(el);
    if (contentRef?.current) observer?.observe(contentRef.current);
    return () => {
      el.removeEventListener('wheel', onWheel);
      el.removeEventListener('scroll', onScroll);
      observer?.disconnect();
    };
  }, [scrollRef, contentRef, enabled]);

  useEffect(() => {
    if (!enabled) {
      stuck.current = true;
      wasStreaming.current = false;
      return;
    }
    if (streaming && !wasStreaming.current) stuck.current = true;
    wasStreaming.current = streaming;
    if (!stuck.current) return;
    let second = 0;
    const first = requestAnimationFrame(() => {
      const el = scrollRef.current;
      if (el) el.scrollTop = el.scrollHeight;
      second = requestAnimationFrame(() => {
        const again = scrollRef.current;
        if (again) again.scrollTop = again.scrollHeight;
      });
    });
    return () => {
      cancelAnimationFrame(first);
      cancelAnimationFrame(second);
    };
  }, [content, count, streaming, enabled, scrollRef]);
}
