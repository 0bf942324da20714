// The counterpart's face behind the live view. Until a 3D head is available the animated logo
// stands in for it, driven by the same mode and voice level.
import { useEffect, type MutableRefObject } from 'react';
import { logger } from '../../lib/logger';
import { trackEvent } from '../../lib/telemetry';
import { AsciiLogo } from '../features/branding/AsciiLogo';

export type AvatarMode = 'idle' | 'speaking' | 'thinking' | 'listening';

interface Props {
  mode: AvatarMode;
  levelRef: MutableRefObject<number>;
  anchor: number;
  dim: boolean;
  active: boolean;
}

export function Avatar({ mode, levelRef, anchor, dim, active }: Props) {
  useEffect(() => {
    const reason = 'model';
    logger.info(`[practice] avatar 3D indisponible, logo de repli (${reason})`);
    trackEvent('practice.avatar', { mode: 'logo', reason });
  }, []);
  return (
    <div className="practice-avatar" data-avatar="logo" aria-hidden>
      <AsciiLogo mode={mode} levelRef={levelRef} anchor={anchor} dim={dim} active={active} />
    </div>
  );
}
