// The private-cursor button of the bar: hidden where the feature is neither supported nor on; a
// failed toggle, and every status that carries an error, shows one error toast.
import { SquareDashedMousePointer } from 'lucide-react';
import { useEffect, useRef } from 'react';
import { useToast } from '../../../../hooks/useToast';
import { cursorButtonShown, usePrivateCursorStatus } from '../../../../hooks/usePrivateCursorStatus';
import { useLocale } from '../../../../i18n';
import { acceleratorSymbols } from '../../../../lib/accelerators';
import { useSettingsStore } from '../../../../stores/settings';
import { HudButton } from './HudButton';

export function PrivateCursorButton() {
  const { t } = useLocale();
  const toast = useToast();
  const { status, toggling, toggle } = usePrivateCursorStatus();
  const shortcut = useSettingsStore((s) => s.shortcutCursorPrivate);
  const errorText = t('cursor_private', 'error', 'Unable to change the private cursor. Try again from the HUB.');
  const toastRef = useRef(toast);
  toastRef.current = toast;
  const textRef = useRef(errorText);
  textRef.current = errorText;

  useEffect(() => {
    if (status.error) toastRef.current.error(textRef.current);
  }, [status.error, status.revision]);

  if (!cursorButtonShown(status)) return null;
  const action = status.enabled ? t('cursor_private', 'disable', 'Disable private cursor') : t('cursor_private', 'enable', 'Enable private cursor');
  const symbols = shortcut ? acceleratorSymbols(shortcut) : '';
  const description = t(
    'cursor_private',
    'description',
    'Keep your cursor visible to you while sharing. A brief flash may remain on clicks. Check the result in your sharing app.',
  );
  const label = `${action}${symbols ? ` · ${symbols}` : ''}\n${description}`;
  return (
    <HudButton
      label={label}
      active={status.enabled}
      pressed={status.enabled}
      disabled={toggling}
      className={status.enabled ? 'hud-cursor-on' : undefined}
      onClick={() => {
        if (toggling) return;
        void toggle().then((ok) => {
          if (!ok) toastRef.current.error(textRef.current);
        });
      }}
    >
      <SquareDashedMousePointer size={18} strokeWidth={1.8} aria-hidden="true" />
    </HudButton>
  );
}
