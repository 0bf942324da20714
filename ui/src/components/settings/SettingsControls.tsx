// The building blocks of every Settings tab: a titled group of rows, a row (title, help, control on
// the right), a switch, a selection list and the small buttons.
import type { ReactNode } from 'react';

export function SettingsGroup({ title, children, id }: { title: string; children: ReactNode; id?: string }) {
  return (
    <section className="settings-group" data-group={id}>
      <h2 className="settings-group-title">{title}</h2>
      <div className="settings-group-body">{children}</div>
    </section>
  );
}

export interface SettingsRowProps {
  title: string;
  help?: ReactNode;
  // A help text that reports a failure is drawn in the error colour.
  helpTone?: 'normal' | 'error';
  children?: ReactNode;
  id?: string;
}

export function SettingsRow({ title, help, helpTone = 'normal', children, id }: SettingsRowProps) {
  return (
    <div className="settings-row" data-row={id}>
      <div className="settings-row-text">
        <div className="settings-row-title">{title}</div>
        {help !== undefined && help !== '' ? <div className={`settings-row-help${helpTone === 'error' ? ' settings-tone-error' : ''}`}>{help}</div> : null}
      </div>
      {children !== undefined ? <div className="settings-row-control">{children}</div> : null}
    </div>
  );
}

export function Switch({ checked, onChange, label, disabled = false }: { checked: boolean; onChange: (next: boolean) => void; label: string; disabled?: boolean }) {
  return (
    <button
      type="button"
      role="switch"
      aria-checked={checked}
      aria-label={label}
      disabled={disabled}
      className={`settings-switch${checked ? ' settings-switch-on' : ''}`}
      onClick={() => onChange(!checked)}
    >
      <span className="settings-switch-knob" />
    </button>
  );
}

export interface SelectOption<T extends string | number> {
  value: T;
  label: string;
}

export function Select<T extends string | number>({
  value,
  options,
  onChange,
  label,
  disabled = false,
}: {
  value: T;
  options: readonly SelectOption<T>[];
  onChange: (next: T) => void;
  label: string;
  disabled?: boolean;
}) {
  return (
    <select
      className="settings-select"
      aria-label={label}
      value={String(value)}
      disabled={disabled}
      onChange={(e) => {
        const chosen = options.find((o) => String(o.value) === e.target.value);
        if (chosen) onChange(chosen.value);
      }}
    >
      {options.map((o) => (
        <option key={String(o.value)} value={String(o.value)}>
          {o.label}
        </option>
      ))}
    </select>
  );
}

export function SmallButton({
  children,
  onClick,
  disabled = false,
  tone = 'normal',
  title,
}: {
  children: ReactNode;
  onClick: () => void;
  disabled?: boolean;
  tone?: 'normal' | 'danger';
  title?: string;
}) {
  return (
    <button type="button" className={`settings-button${tone === 'danger' ? ' settings-button-danger' : ''}`} onClick={onClick} disabled={disabled} data-tooltip={title}>
      {children}
    </button>
  );
}
