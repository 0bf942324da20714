// A button of the main bar: a pill with icon and text, or a round icon button. Every bar button is a
// ".no-drag", so pressing it never moves the bar.
import type { CSSProperties, ReactNode } from 'react';

export interface HudButtonProps {
  // Title and accessible name.
  label: string;
  active: boolean;
  onClick: () => void;
  className?: string;
  children?: ReactNode;
  // With `active`: a small pulsing dot of this colour at the top end corner.
  dotColor?: string;
  disabled?: boolean;
  // Inactive: the theme's card colour behind it.
  withBackground?: boolean;
  size?: number;
  text?: string;
  pressed?: boolean;
}

export function HudButton({
  label,
  active,
  onClick,
  className,
  children,
  dotColor,
  disabled = false,
  withBackground = false,
  size = 40,
  text,
  pressed,
}: HudButtonProps) {
  const classes = ['hud-button', 'no-drag', text ? 'hud-button-pill' : 'hud-button-round'];
  if (active) classes.push('hud-button-active');
  if (!active && withBackground) classes.push('hud-button-card');
  if (className) classes.push(className);
  const style: CSSProperties = text ? { height: size } : { width: size, height: size };
  return (
    <button
      type="button"
      className={classes.join(' ')}
      data-tooltip={label}
      aria-label={label}
      aria-pressed={pressed}
      disabled={disabled}
      onClick={onClick}
      style={style}
      data-active={active ? 'true' : 'false'}
    >
      {active && <span className="hud-button-highlight" aria-hidden="true" />}
      <span className="hud-button-content">
        {children}
        {text && <span className="hud-button-text">{text}</span>}
      </span>
      {active && dotColor && <span className="hud-button-dot" style={{ background: dotColor }} aria-hidden="true" />}
    </button>
  );
}
