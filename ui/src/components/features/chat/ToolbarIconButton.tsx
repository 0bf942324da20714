// A small icon button of the chat toolbar; its title is its accessible label and its tooltip.
import type { ReactNode } from 'react';

export interface ToolbarIconButtonProps {
  title?: string;
  onClick?: () => void;
  active?: boolean;
  disabled?: boolean;
  pulsing?: boolean;
  align?: 'start' | 'end';
  children: ReactNode;
  className?: string;
}

export function ToolbarIconButton({ title, onClick, active, disabled, pulsing, align = 'start', children, className }: ToolbarIconButtonProps) {
  return (
    <span className={['toolbar-icon', `tooltip-${align}`].join(' ')} data-tooltip={title}>
      <button
        type="button"
        className={['toolbar-icon-button', active ? 'is-active' : '', pulsing ? 'is-pulsing' : '', className ?? ''].filter(Boolean).join(' ')}
        aria-label={title}
        aria-pressed={active}
        disabled={disabled}
        onClick={onClick}
      >
        {children}
      </button>
    </span>
  );
}
