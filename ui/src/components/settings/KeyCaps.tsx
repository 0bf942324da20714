// An accelerator drawn as key caps: one pill per part, as its symbol, with the spelled form as name.
import { keyCaps } from './shortcutCapture';

export function KeyCaps({ accelerator, isMac }: { accelerator: string; isMac: boolean }) {
  const caps = keyCaps(accelerator, isMac);
  const spelled = caps.map((c) => c.name).join('+');
  return (
    <span className="settings-keycaps" aria-label={spelled} data-tooltip={spelled} data-accelerator={spelled}>
      {caps.map((c, i) => (
        <kbd key={`${c.name}-${i}`} className="settings-keycap">
          {c.symbol}
        </kbd>
      ))}
    </span>
  );
}
