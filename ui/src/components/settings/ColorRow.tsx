// One colour of the theme editor: a swatch (the system colour picker) and the hex text. Only a hex
// colour is handed on; any other text stays in the field with the error under it.
import { useEffect, useId, useState } from 'react';
import { useLocale } from '../../i18n';
import { isHexColor } from '../../stores/theme';

// The #rrggbb form the colour picker needs (it has no alpha): short forms doubled, alpha dropped.
export function pickerValue(color: string): string {
  if (!isHexColor(color)) return '#000000';
  const hex = color.slice(1);
  if (hex.length === 3 || hex.length === 4) return `#${[...hex.slice(0, 3)].map((c) => c + c).join('')}`.toLowerCase();
  if (hex.length >= 6) return `#${hex.slice(0, 6)}`.toLowerCase();
  return '#000000';
}

export interface ColorRowProps {
  label: string;
  description: string;
  value: string;
  onChange: (color: string) => void;
}

export function ColorRow({ label, description, value, onChange }: ColorRowProps) {
  const { t } = useLocale();
  const id = useId();
  const [text, setText] = useState(value);
  useEffect(() => setText(value), [value]);
  const valid = text === '' || isHexColor(text);

  const typed = (next: string) => {
    setText(next);
    const trimmed = next.trim();
    if (isHexColor(trimmed)) onChange(trimmed);
  };

  return (
    <div className="settings-color-row">
      <div className="settings-row-text">
        <label className="settings-row-title" htmlFor={id}>
          {label}
        </label>
        <div className="settings-row-help">{description}</div>
        {!valid ? (
          <div className="settings-row-help settings-tone-error" role="alert">
            {t('theme_tab', 'invalid_color', 'Enter a hex color, for example #1a2b3c.')}
          </div>
        ) : null}
      </div>
      <div className="settings-row-control">
        <input
          type="color"
          className="settings-color-swatch"
          aria-label={`${label} ${t('theme_tab', 'preview', 'Preview')}`}
          value={pickerValue(isHexColor(text) ? text : value)}
          onChange={(e) => typed(e.target.value)}
        />
        <input
          id={id}
          type="text"
          className={`settings-color-text${valid ? '' : ' settings-input-invalid'}`}
          placeholder="#000000"
          spellCheck={false}
          aria-invalid={!valid}
          value={text}
          onChange={(e) => typed(e.target.value)}
        />
      </div>
    </div>
  );
}
