// A popover of a window: Escape closes it (as the top Escape layer), so does a press outside its
// anchor, and a window shows one popover at a time: opening one closes the one that was open.
import { useCallback, useEffect, useRef, useState } from 'react';
import { useEscapeLayer } from './useEscapeLayer';

let closeOpen: (() => void) | null = null;

export function useWindowPopover<T extends HTMLElement = HTMLDivElement>() {
  const [open, setOpenState] = useState(false);
  const ref = useRef<T>(null);
  const close = useCallback(() => setOpenState(false), []);
  const setOpen = useCallback(
    (next: boolean) => {
      if (next && closeOpen && closeOpen !== close) closeOpen();
      if (next) closeOpen = close;
      else if (closeOpen === close) closeOpen = null;
      setOpenState(next);
    },
    [close],
  );
  useEscapeLayer(() => setOpen(false), open);
  useEffect(() => {
    if (!open) return undefined;
    const onDown = (e: MouseEvent) => {
      if (!ref.current?.contains(e.target as Node)) setOpen(false);
    };
    document.addEventListener('mousedown', onDown);
    return () => {
      document.removeEventListener('mousedown', onDown);
      if (closeOpen === close) closeOpen = null;
    };
  }, [open, setOpen, close]);
  const toggle = useCallback(() => setOpen(!open), [open, setOpen]);
  return { open, setOpen, toggle, ref };
}
