// An open-or-closed popover that closes on Escape (as the top layer) and on a press outside it.
import { useEffect, useRef, useState } from 'react';
import { useEscapeLayer } from '../../../hooks/useEscapeLayer';

export function usePopover<T extends HTMLElement = HTMLDivElement>() {
  const [open, setOpen] = useState(false);
  const ref = useRef<T>(null);
  useEscapeLayer(() => setOpen(false), open);
  useEffect(() => {
    if (!open) return undefined;
    const onDown = (e: MouseEvent) => {
      if (!ref.current?.contains(e.target as Node)) setOpen(false);
    };
    document.addEventListener('mousedown', onDown);
    return () => document.removeEventListener('mousedown', onDown);
  }, [open]);
  return { open, setOpen, ref };
}
