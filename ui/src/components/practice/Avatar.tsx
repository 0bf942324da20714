// The counterpart's face behind the Practice window: the glyph head, loaded on demand; when it cannot
// be shown (no graphics device, a software renderer, no model, too slow) the animated logo stands
// in for it, with a button to try the head again.
import { RotateCcw } from 'lucide-react';
import { lazy, Suspense, useCallback, useState, type MutableRefObject } from 'react';
import { useLocale } from '../../i18n';
import { logger } from '../../lib/logger';
import { trackEvent } from '../../lib/telemetry';
import { AsciiLogo } from '../features/branding/AsciiLogo';
import type { HeadFailure } from './HeadAvatar';

const HeadAvatar = lazy(() => import('./HeadAvatar'));

export type AvatarMode = 'idle' | 'speaking' | 'thinking' | 'listening';

interface Props {
  mode: AvatarMode;
  levelRef: MutableRefObject<number>;
  anchor: number;
  dim: boolean;
  active: boolean;
}

export function Avatar({ mode, levelRef, anchor, dim, active }: Props) {
  const { t } = useLocale();
  const [failure, setFailure] = useState<HeadFailure | null>(null);
  const [attempt, setAttempt] = useState(0);
  const onReady = useCallback(() => trackEvent('practice.avatar', { mode: 'head3d' }), []);
  const onFail = useCallback((reason: HeadFailure) => {
    logger.info(`[practice] avatar 3D indisponible, logo de repli (${reason})`);
    trackEvent('practice.avatar', { mode: 'logo', reason });
    setFailure(reason);
  }, []);
  const logo = <AsciiLogo mode={mode} levelRef={levelRef} anchor={anchor} dim={dim} active={active} />;
  if (failure) {
    return (
      <>
        <div className="practice-avatar" data-avatar="logo" data-reason={failure} data-anchor={anchor} data-dim={dim ? '1' : '0'} aria-hidden>
          {logo}
        </div>
        <button
          type="button"
          className="practice-avatar-retry"
          aria-label={t('training', 'practice_retry_face')}
          data-tooltip={t('training', 'practice_retry_face')}
          onClick={() => {
            setFailure(null);
            setAttempt((a) => a + 1);
          }}
        >
          <RotateCcw size={14} aria-hidden />
        </button>
      </>
    );
  }
  return (
    <div className="practice-avatar" data-anchor={anchor} data-dim={dim ? '1' : '0'} aria-hidden>
      <Suspense fallback={null}>
        <HeadAvatar key={attempt} state={mode} levelRef={levelRef} anchor={anchor} dim={dim} active={active} onReady={onReady} onFail={onFail} />
      </Suspense>
    </div>
  );
}
