// The chat's log region: messages in a scrolling column that keeps to its bottom while the reader
// has not scrolled away (useChatAutoScroll).
import type { ReactNode, RefObject } from 'react';
import { useChatAutoScroll } from '../../hooks/useChatAutoScroll';

export function Conversation({
  scrollRef,
  contentRef,
  content,
  count,
  streaming,
  children,
}: {
  scrollRef: RefObject<HTMLDivElement | null>;
  contentRef: RefObject<HTMLDivElement | null>;
  content: string;
  count: number;
  streaming: boolean;
  children: ReactNode;
}) {
  useChatAutoScroll({ scrollRef, contentRef, content, count, streaming });
  return (
    <div ref={scrollRef} className="chat-log" role="log" aria-live="polite">
      <div ref={contentRef} className="chat-log-content">
        {children}
      </div>
    </div>
  );
}
