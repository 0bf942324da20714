// The opacity popover beside the bar ("hubbrightness", loaded on first use): a slider from 0 to 100
// that sets the theme store's background opacity, which every window then shows.
import { Sun } from 'lucide-react';
import type { CSSProperties } from 'react';
import { useLocale } from '../../../i18n';
import { themeStore, useThemeStore } from '../../../stores/theme';
import '../../../styles/brightness.css';

export default function HubBrightnessWindow() {
  const { t } = useLocale();
  const value = Math.round(useThemeStore((s) => s.backgroundOpacity));
  const label = t('theme_tab', 'background_opacity', 'Background opacity');
  return (
    <div className="brightness-root" data-screen="hubbrightness">
      <div className="brightness-card glass-card">
        <Sun size={16} strokeWidth={1.8} aria-hidden="true" />
        <input
          className="brightness-slider"
          type="range"
          min={0}
          max={100}
          step={1}
          value={value}
          aria-label={label}
          data-tooltip={label}
          style={{ ['--fill' as string]: `${value}%` } as CSSProperties}
          onChange={(e) => themeStore.getState().setBackgroundOpacity(Number(e.currentTarget.value))}
        />
        <span className="brightness-value">{value}%</span>
      </div>
    </div>
  );
}
