// The chat's prompt field: it grows with its text up to about six lines, Enter sends, Shift+Enter
// breaks the line, and nothing happens to Enter while an input method is composing.
import { ArrowUp } from 'lucide-react';
import { useLayoutEffect, useRef, useState, type FormEvent, type KeyboardEvent, type ReactNode } from 'react';

export type PromptKeyAction = 'submit' | 'newline' | 'none';

// What a key press in the field does; "none" leaves the press to the browser or the input method.
export function promptKeyAction(key: string, shiftKey: boolean, composing: boolean): PromptKeyAction {
  if (key !== 'Enter') return 'none';
  if (composing) return 'none';
  return shiftKey ? 'newline' : 'submit';
}

const MAX_LINES = 6;

export interface PromptInputProps {
  value: string;
  onChange: (text: string) => void;
  onSubmit: () => void;
  busy: boolean;
  placeholder: string;
  sendLabel: string;
  onComposingChange?: (composing: boolean) => void;
  startContent?: ReactNode;
  endContent?: ReactNode;
  textareaRef?: React.RefObject<HTMLTextAreaElement | null>;
}

export function PromptInput({ value, onChange, onSubmit, busy, placeholder, sendLabel, onComposingChange, startContent, endContent, textareaRef }: PromptInputProps) {
  const own = useRef<HTMLTextAreaElement>(null);
  const field = textareaRef ?? own;
  const composing = useRef(false);
  const [, setComposingShown] = useState(false);

  // Grows with the text, then scrolls.
  useLayoutEffect(() => {
    const el = field.current;
    if (!el) return;
    el.style.height = 'auto';
    const line = parseFloat(getComputedStyle(el).lineHeight) || 20;
    el.style.height = `${Math.min(el.scrollHeight, line * MAX_LINES + 12)}px`;
  }, [value, field]);

  const setComposing = (on: boolean) => {
    composing.current = on;
    setComposingShown(on);
    onComposingChange?.(on);
  };

  const submit = () => {
    if (busy || composing.current || value.trim() === '') return;
    onSubmit();
  };

  const onKeyDown = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    // keyCode 229: a press the input method took, which some engines report without isComposing.
    const action = promptKeyAction(e.key, e.shiftKey, composing.current || e.nativeEvent.isComposing || e.keyCode === 229);
    if (action === 'submit') {
      e.preventDefault();
      submit();
    } else if (action === 'none' && e.key === 'Enter') {
      // Enter that confirms a composition neither sends nor adds a line.
      e.preventDefault();
    }
  };

  const onFormSubmit = (e: FormEvent) => {
    e.preventDefault();
    submit();
  };

  return (
    <form className="prompt-input" onSubmit={onFormSubmit}>
      <div className={['prompt-field', startContent ? 'has-start' : ''].filter(Boolean).join(' ')}>
        <textarea
          ref={field}
          name="message"
          rows={1}
          value={value}
          placeholder={placeholder}
          aria-label={placeholder}
          onChange={(e) => onChange(e.target.value)}
          onKeyDown={onKeyDown}
          onCompositionStart={() => setComposing(true)}
          onCompositionEnd={() => setComposing(false)}
        />
        {startContent && <div className="prompt-start">{startContent}</div>}
      </div>
      {endContent}
      <button type="submit" className="prompt-send" aria-label={sendLabel} data-tooltip={sendLabel} disabled={busy}>
        <ArrowUp size={16} aria-hidden="true" />
      </button>
    </form>
  );
}
