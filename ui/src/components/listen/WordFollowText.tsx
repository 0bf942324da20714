// The full answer with its words as tokens for voice following. The token spans stay the same
// elements while progress arrives: only their read state changes.
import { useLayoutEffect, useRef } from 'react';
import { INDEX_ATTR, TOKEN_ATTR } from './readingTokens';
import { ReadableAnswer } from './ReadableAnswer';

export interface WordFollowTextProps {
  answer: string;
  cues: readonly string[];
  className?: string;
  // Following is on: read tokens (index ≤ lastRead) in the text colour, the others muted.
  active: boolean;
  lastRead: number | null;
  // The answer's tokens, reported after a render when they changed.
  onTokens: (tokens: string[]) => void;
}

export const READ_ATTR = 'data-reading-read';

export function WordFollowText({ answer, cues, className, active, lastRead, onTokens }: WordFollowTextProps) {
  const box = useRef<HTMLDivElement>(null);
  const reported = useRef<{ answer: string; tokens: string[] } | null>(null);

  useLayoutEffect(() => {
    const spans = box.current?.querySelectorAll<HTMLElement>(`[${TOKEN_ATTR}]`) ?? [];
    const tokens = Array.from(spans, (s) => s.getAttribute(TOKEN_ATTR) ?? '');
    const last = reported.current;
    if (last && last.answer === answer && last.tokens.length === tokens.length && last.tokens.every((t, i) => t === tokens[i])) return;
    reported.current = { answer, tokens };
    onTokens(tokens);
  });

  useLayoutEffect(() => {
    const spans = box.current?.querySelectorAll<HTMLElement>(`[${TOKEN_ATTR}]`) ?? [];
    for (const span of spans) {
      if (!active) {
        span.removeAttribute(READ_ATTR);
        continue;
      }
      const i = Number(span.getAttribute(INDEX_ATTR));
      span.setAttribute(READ_ATTR, lastRead !== null && i <= lastRead ? 'true' : 'false');
    }
  });

  return (
    <div ref={box} className={['word-follow-text', active ? 'is-following' : ''].filter(Boolean).join(' ')}>
      <ReadableAnswer answer={answer} cues={cues} className={className} tokenizeWords />
    </div>
  );
}
