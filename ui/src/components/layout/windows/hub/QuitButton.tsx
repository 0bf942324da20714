// The bar's quit button: a white disc with a small cross, red with a white cross on hover.
import { windowApi } from '../../../../bridge/api/window';
import { useLocale } from '../../../../i18n';
import { logFailure } from '../../../../lib/logger';

export function QuitButton() {
  const { t } = useLocale();
  const label = t('windows', 'quit_vrix', 'Quit Vrix');
  return (
    <button type="button" className="hud-quit no-drag" data-tooltip={label} aria-label={label} onClick={() => void windowApi.quit().catch(logFailure('❌ quit failed'))}>
      <span className="hud-quit-disc" aria-hidden="true">
        <svg className="hud-quit-cross" width="10" height="10" viewBox="0 0 10 10">
          <path d="M2 2 L8 8" />
          <path d="M8 2 L2 8" />
        </svg>
      </span>
    </button>
  );
}
