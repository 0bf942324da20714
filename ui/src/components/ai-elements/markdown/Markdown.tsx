// The one renderer of AI text in the pages: answers, key points, translated and stored answers.
import { memo, useCallback, useLayoutEffect, useMemo, useRef, type MouseEvent } from 'react';
import { appInfoApi } from '../../../bridge/api/app_info';
import { sanitizedAiHtmlProps, sanitizedAnswerHtmlProps } from '../../../lib/sanitize';
import { EXTERNAL_LINK, renderBlocks, type MarkupPass } from './blocks';
import { runPasses } from './passes';
import './markdown.css';

export interface MarkdownProps {
  text: string;
  streaming?: boolean;
  className?: string;
  // Where a link goes; the default hands it to the user's browser.
  onOpenLink?: (url: string) => void;
  // Reworks the blocks' markup before it is shown; the answer marks it adds are kept.
  markupPass?: MarkupPass;
}

// A finished block keeps its markup, so it neither re-renders nor is sanitised again.
// The passes run after each new markup, before the browser paints when their libraries are loaded.
const Block = memo(function Block({ markup, answerMarks, live }: { markup: string; answerMarks: boolean; live: boolean }) {
  const props = useMemo(() => (answerMarks ? sanitizedAnswerHtmlProps(markup) : sanitizedAiHtmlProps(markup)), [markup, answerMarks]);
  const ref = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    if (ref.current) void runPasses(ref.current, { live });
  }, [markup, live]);
  return <div ref={ref} className="ai-block" {...props} />;
});

function openInBrowser(url: string) {
  appInfoApi.openExternal(url).catch((e) => console.error('❌ open_external failed', e));
}

export function Markdown({ text, streaming = false, className, onOpenLink = openInBrowser, markupPass }: MarkdownProps) {
  const blocks = useMemo(() => {
    const rendered = renderBlocks(text ?? '', streaming);
    return markupPass ? markupPass(rendered) : rendered;
  }, [text, streaming, markupPass]);
  const onClick = useCallback(
    (e: MouseEvent<HTMLDivElement>) => {
      const target = e.target as Element | null;
      const link = target?.closest?.('a');
      if (!link) return;
      e.preventDefault();
      const href = link.getAttribute('href')?.trim() ?? '';
      if (EXTERNAL_LINK.test(href)) onOpenLink(href);
    },
    [onOpenLink],
  );
  return (
    <div className={['ai-markdown', className].filter(Boolean).join(' ')} onClick={onClick}>
      {blocks.map((b, i) => (
        <Block key={i} markup={b.markup} answerMarks={markupPass !== undefined} live={streaming && i === blocks.length - 1} />
      ))}
    </div>
  );
}
