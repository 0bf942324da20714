// The main bar of the main window: opens and closes the Listen, Ask, Notes and Settings windows, the
// opacity popover, the private cursor and the shortcut sheet, and moves with a drag of its surface.
import { MessageCircle, Mic, NotebookPen, Settings, Sun } from 'lucide-react';
import { useEffect, useRef, useState, type CSSProperties } from 'react';
import { windowApi } from '../../../bridge/api/window';
import { useShellState } from '../../../contexts/ShellState';
import { useAuthState } from '../../../hooks/useAuthState';
import { useDockZone } from '../../../hooks/useDockZone';
import { useHudDrag } from '../../../hooks/useHudDrag';
import { usePlatform } from '../../../hooks/usePlatform';
import { useRealtimeConnected } from '../../../hooks/useRealtimeConnected';
import { useWindowVisibility } from '../../../hooks/useWindowVisibility';
import { useLocale } from '../../../i18n';
import { keyCapText } from '../../../lib/accelerators';
import { logger } from '../../../lib/logger';
import { HudButton } from './hub/HudButton';
import { PrivateCursorButton } from './hub/PrivateCursorButton';
import { QuitButton } from './hub/QuitButton';
import '../../../styles/hub.css';

export const HUB_TEXTS = {
  brightnessFailed: '❌ Failed to toggle brightness panel from HUB:',
  helpFailed: '❌ Failed to open help window:',
} as const;

export const HELP_ACCELERATOR = 'CommandOrControl+/';

// The intro: the bar over 0.8 s; three sections from 0.3 s, 0.09 s apart, 0.6 s each; the buttons
// from 0.5 s (plus the half-second wait), 0.09 s apart, 0.5 s each.
const SECTION_COUNT = 3;
const BUTTON_COUNT = 6;
export const INTRO_MS = Math.ceil(Math.max(800, 300 + 90 * (SECTION_COUNT - 1) + 600, 1000 + 90 * (BUTTON_COUNT - 1) + 500));

function prefersReducedMotion(): boolean {
  try {
    return globalThis.matchMedia?.('(prefers-reduced-motion: reduce)').matches ?? false;
  } catch {
    return false;
  }
}

// Ctrl or Cmd with "/" or "?".
export function isHelpShortcut(e: Pick<KeyboardEvent, 'ctrlKey' | 'metaKey' | 'key'>): boolean {
  return (e.ctrlKey || e.metaKey) && (e.key === '/' || e.key === '?');
}

const section = (index: number): CSSProperties => ({ ['--hud-section' as string]: index });
const button = (index: number): CSSProperties => ({ ['--hud-item' as string]: index });

export function HUB() {
  const { t } = useLocale();
  const { windowToggles } = useShellState();
  const visible = useWindowVisibility();
  const connected = useRealtimeConnected();
  const zone = useDockZone();
  const auth = useAuthState();
  const platform = usePlatform();
  const card = useRef<HTMLDivElement>(null);
  const [popoverOpen, setPopoverOpen] = useState(false);
  const [introPlayed, setIntroPlayed] = useState(prefersReducedMotion);
  useHudDrag(true);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (!isHelpShortcut(e)) return;
      e.preventDefault();
      windowApi.openHelpWindow().catch((error: unknown) => logger.error(HUB_TEXTS.helpFailed, { error }));
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);

  const loaded = !auth.isLoading;
  const playing = loaded && auth.isAuthenticated && !introPlayed;
  useEffect(() => {
    if (!playing) return;
    const timer = setTimeout(() => setIntroPlayed(true), INTRO_MS);
    return () => clearTimeout(timer);
  }, [playing]);

  const toggleBrightness = async () => {
    try {
      if (popoverOpen) {
        await windowApi.closeHubBrightnessWindow();
        setPopoverOpen(false);
        return;
      }
      const rect = card.current?.getBoundingClientRect();
      if (!rect) return;
      await windowApi.openHubBrightnessWindow(rect.top + rect.height / 2, rect.right);
      setPopoverOpen(true);
    } catch (error) {
      logger.error(HUB_TEXTS.brightnessFailed, { error });
    }
  };

  const toggle = (b: 'listen' | 'input' | 'panel' | 'notes') => windowToggles?.toggle(b);
  const isMac = platform === 'macos';
  const hint = t('windows', 'help_shortcut_hint', '⌘/ for help');
  const settingsLabel = `${t('windows', 'setting_title', 'Settings')} · ${isMac ? hint : hint.replace('⌘/', keyCapText(HELP_ACCELERATOR, false).text)}`;

  const rootClasses = ['hud-root'];
  if (playing) rootClasses.push('hud-intro');
  const rootStyle: CSSProperties = {
    visibility: loaded ? 'visible' : 'hidden',
    opacity: introPlayed || !auth.isAuthenticated ? 1 : 0,
  };

  return (
    <div className={rootClasses.join(' ')} style={rootStyle} data-screen="hub">
      <div className="hud-bar">
        <div className="hud-section hud-quit-card glass-card" style={section(0)}>
          <QuitButton />
        </div>
        <div className="hud-column">
          <div className="hud-handle" data-tooltip={t('common', 'move', 'Move')} role="presentation" />
          <div ref={card} className={`hud-section hud-main-card glass-card${zone.middle ? ' dock-zone-active' : ''}`} style={section(1)}>
            <div className="hud-group">
              <span className="hud-item" style={button(0)}>
                <HudButton
                  label={t('windows', 'listen_title', 'Listen')}
                  text={t('windows', 'listen_title', 'Listen')}
                  active={visible.listen || connected}
                  className={connected ? 'hud-listen-live' : undefined}
                  onClick={() => toggle('listen')}
                  size={36}
                >
                  <Mic size={16} strokeWidth={2} aria-hidden="true" />
                </HudButton>
              </span>
              <span className="hud-item" style={button(1)}>
                <HudButton
                  label={t('windows', 'ask_title', 'Ask')}
                  text={t('windows', 'ask_title', 'Ask')}
                  active={visible.input}
                  onClick={() => toggle('input')}
                  size={36}
                >
                  <MessageCircle size={16} strokeWidth={2} aria-hidden="true" />
                </HudButton>
              </span>
            </div>
            <div className="hud-divider" aria-hidden="true" />
            <div className={`hud-section hud-group hud-right${zone.right ? ' dock-zone-active' : ''}`} style={section(2)}>
              <span className="hud-item" style={button(2)}>
                <HudButton label={t('windows', 'notes_title', 'Notes')} active={visible.notes} onClick={() => toggle('notes')} size={36}>
                  <NotebookPen size={17} strokeWidth={1.8} aria-hidden="true" />
                </HudButton>
              </span>
              <span className="hud-item" style={button(3)}>
                <HudButton
                  label={t('windows', 'transparency_title', 'Transparency')}
                  active={popoverOpen}
                  onClick={() => void toggleBrightness()}
                  size={36}
                >
                  <Sun size={17} strokeWidth={1.8} aria-hidden="true" />
                </HudButton>
              </span>
              <span className="hud-item" style={button(4)}>
                <PrivateCursorButton />
              </span>
              <span className="hud-item" style={button(5)}>
                <HudButton label={settingsLabel} active={visible.panel} onClick={() => toggle('panel')} size={36}>
                  <Settings size={17} strokeWidth={1.8} aria-hidden="true" />
                </HudButton>
              </span>
            </div>
          </div>
        </div>
      </div>
    </div>
  );
}

export function HubWindow() {
  return <HUB />;
}
