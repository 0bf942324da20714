// Picks the window's screen from its route flags. Every screen sits inside its own error screen; the
// large screens are separate files loaded on first use, drawing nothing while they load.
import { lazy, Suspense, type ComponentType, type ReactNode } from 'react';
import { windowApi } from '../../bridge/api/window';
import { useWindowRoute, type WindowRoute } from '../../hooks/useWindowRoute';
import { useLocale } from '../../i18n';
import { ShellStateContext, type ShellState } from '../../contexts/ShellState';
import { AuthWindow } from '../layout/windows/AuthWindow';
import { HelpWindow } from '../layout/windows/HelpWindow';
import { HubWindow } from '../layout/windows/HubWindow';
import { NotchWindow } from '../layout/windows/NotchWindow';
import { PermissionsWindow } from '../layout/windows/PermissionsWindow';
import { UpdateWindow } from '../layout/windows/UpdateWindow';
import { WhatsNewWindow } from '../layout/windows/WhatsNewWindow';
import { ErrorToast } from './ErrorToast';
import { ScreenErrorBoundary } from './ScreenErrorBoundary';
import { logFailure } from '../../lib/logger';

const AskWindow = lazy(() => import('../layout/windows/AskWindow'));
const ListenWindow = lazy(() => import('../layout/windows/ListenWindow'));
const SettingsWindow = lazy(() => import('../layout/windows/SettingsWindow'));
const NotesWindow = lazy(() => import('../layout/windows/NotesWindow'));
const PracticeWindow = lazy(() => import('../layout/windows/PracticeWindow'));
const HubBrightnessWindow = lazy(() => import('../layout/windows/HubBrightnessWindow'));
const DetachedNoteWindow = lazy(() => import('../layout/modals/DetachedNoteWindow'));

function Screen({ children, errorToast = false }: { children: ReactNode; errorToast?: boolean }) {
  return (
    <>
      <ScreenErrorBoundary>
        <Suspense fallback={null}>{children}</Suspense>
      </ScreenErrorBoundary>
      {errorToast && <ErrorToast />}
    </>
  );
}

export function MissingNoteId() {
  const { t } = useLocale();
  return (
    <div className="vrix-centered" role="alert">
      <div className="vrix-error-card glass-card">
        <h1>{t('common', 'error', 'Erreur')}</h1>
        <p>{t('notes', 'missing_note_id', 'ID de note manquant')}</p>
      </div>
    </div>
  );
}

// A detached-note window without a noteId shows the error; closing the note closes its window.
function DetachedNote() {
  const { noteId } = useWindowRoute();
  if (!noteId) return <MissingNoteId />;
  return <DetachedNoteWindow noteId={noteId} onClose={() => void windowApi.closeDetachedNoteWindow(noteId).catch(logFailure('❌ close_detached_note_window failed'))} />;
}

// The screen and whether the error-toast layer follows it, in the router's order.
function screenFor(route: WindowRoute): [ComponentType, boolean] {
  if (route.isNotchWindow) return [NotchWindow, false];
  if (route.isInputWindow) return [AskWindow, true];
  if (route.isListenWindow) return [ListenWindow, true];
  if (route.isHelpWindow) return [HelpWindow, true];
  if (route.isPanelWindow) return [SettingsWindow, true];
  if (route.isNotesWindow) return [NotesWindow, true];
  if (route.isPracticeWindow) return [PracticeWindow, true];
  if (route.isHubBrightnessWindow) return [HubBrightnessWindow, false];
  if (route.isAuthWindow) return [AuthWindow, false];
  if (route.isPermissionsWindow) return [PermissionsWindow, false];
  if (route.isUpdateWindow) return [UpdateWindow, false];
  if (route.isWhatsNewWindow) return [WhatsNewWindow, false];
  if (route.isDetachedNoteWindow) return [DetachedNote, false];
  return [HubWindow, true];
}

export function RootSwitch({ shared }: { shared: ShellState }) {
  const route = useWindowRoute();
  const [ScreenComponent, errorToast] = screenFor(route);
  return (
    <ShellStateContext.Provider value={shared}>
      <Screen errorToast={errorToast}>
        <ScreenComponent />
      </Screen>
    </ShellStateContext.Provider>
  );
}
