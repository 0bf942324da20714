// An answer rendered so it can be taken in at a glance: Markdown with its emphasis (one anchor, two
// highlights, three figures) and, for voice following, its words as numbered tokens.
import { useMemo } from 'react';
import { Markdown } from '../ai-elements/markdown/Markdown';
import { createAnswerPass } from './answerMarkup';

export interface ReadableAnswerProps {
  answer: string;
  cues?: readonly string[];
  className?: string;
  tokenizeWords?: boolean;
  streaming?: boolean;
}

function ReadableAnswerBody({ answer, cues, className, tokenizeWords, streaming }: Required<Omit<ReadableAnswerProps, 'className'>> & { className?: string }) {
  // One pass for the life of this body: it keeps its work on the blocks that did not change.
  const pass = useMemo(() => createAnswerPass({ cues, tokenizeWords }), [cues, tokenizeWords]);
  return <Markdown text={answer} streaming={streaming} markupPass={pass} className={['readable-answer', className].filter(Boolean).join(' ')} />;
}

export function ReadableAnswer({ answer, cues = [], className, tokenizeWords = false, streaming = false }: ReadableAnswerProps) {
  // Recreated when the cues or the token switch change.
  const key = `${tokenizeWords ? 'w' : 'p'}\u0000${cues.join('\u0000')}`;
  const stable = useMemo(() => [...cues], [key]); // eslint-disable-line react-hooks/exhaustive-deps
  return <ReadableAnswerBody key={key} answer={answer} cues={stable} className={className} tokenizeWords={tokenizeWords} streaming={streaming} />;
}
