// The welcome's language choice: a button at the screen's bottom corner whose list opens above it,
// drawn by the page so that all twelve languages stay inside the screen (the desktop's own list
// of a select opens downwards, past the screen's bottom edge).
import { Check } from 'lucide-react';
import { useEffect, useRef, useState, type KeyboardEvent } from 'react';
import { useWindowPopover } from '../../hooks/useWindowPopover';
import { languageNames } from '../../i18n/languages';

export interface WelcomeLanguageMenuProps {
  label: string;
  language: string;
  onChoose: (code: string) => void;
}

export function WelcomeLanguageMenu({ label, language, onChoose }: WelcomeLanguageMenuProps) {
  const { open, setOpen, ref } = useWindowPopover<HTMLDivElement>();
  const chosen = Math.max(0, languageNames.findIndex((l) => l.code === language));
  const [active, setActive] = useState(chosen);
  const list = useRef<HTMLUListElement>(null);
  const button = useRef<HTMLButtonElement>(null);

  useEffect(() => {
    if (!open) return;
    setActive(chosen);
    list.current?.focus();
  }, [open, chosen]);
  useEffect(() => {
    if (open) list.current?.querySelector<HTMLElement>(`[data-index="${active}"]`)?.scrollIntoView({ block: 'nearest' });
  }, [open, active]);

  const choose = (i: number) => {
    const l = languageNames[i];
    setOpen(false);
    button.current?.focus();
    if (l && l.code !== language) onChoose(l.code);
  };
  const onListKey = (e: KeyboardEvent<HTMLUListElement>) => {
    const last = languageNames.length - 1;
    const moves: Record<string, number> = { ArrowDown: Math.min(last, active + 1), ArrowUp: Math.max(0, active - 1), Home: 0, End: last };
    if (e.key in moves) {
      e.preventDefault();
      setActive(moves[e.key]!);
    } else if (e.key === 'Enter' || e.key === ' ') {
      e.preventDefault();
      e.stopPropagation();
      choose(active);
    } else if (e.key === 'Tab') {
      setOpen(false);
    }
  };

  const current = languageNames[chosen]!;
  return (
    <div className="vrix-welcome-language" ref={ref}>
      <button
        ref={button}
        type="button"
        className="vrix-welcome-language-button"
        aria-haspopup="listbox"
        aria-expanded={open}
        aria-label={`${label}: ${current.name}`}
        onClick={() => setOpen(!open)}
        onKeyDown={(e) => {
          if (e.key === 'ArrowUp' || e.key === 'ArrowDown') {
            e.preventDefault();
            setOpen(true);
          }
        }}
      >
        {current.name}
      </button>
      {open && (
        <ul
          ref={list}
          className="vrix-welcome-language-list"
          role="listbox"
          aria-label={label}
          tabIndex={-1}
          aria-activedescendant={`vrix-welcome-language-${languageNames[active]!.code}`}
          onKeyDown={onListKey}
        >
          {languageNames.map((l, i) => (
            <li
              key={l.code}
              id={`vrix-welcome-language-${l.code}`}
              data-index={i}
              role="option"
              lang={l.code}
              dir={l.rtl ? 'rtl' : 'ltr'}
              aria-selected={l.code === language}
              className={i === active ? 'is-active' : undefined}
              onMouseEnter={() => setActive(i)}
              onClick={() => choose(i)}
            >
              <span>{l.name}</span>
              {l.code === language && <Check size={14} aria-hidden="true" />}
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
