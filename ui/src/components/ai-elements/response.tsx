// An assistant reply as Markdown while it streams: only its unfinished last block is drawn again
// per chunk, and the reply draws again only when its text changes.
import { memo } from 'react';
import { Markdown } from './markdown/Markdown';

export const Response = memo(function Response({ children, streaming = false, className }: { children: string; streaming?: boolean; className?: string }) {
  return <Markdown text={children} streaming={streaming} className={className} />;
});
