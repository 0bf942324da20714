// Which screen this window shows: every window loads the same page and is told apart only by the
// hash of its URL ("#/listen", "#/detached-note?noteId=…", empty for the main window). The flags are
// computed once per page load; a window never changes its route.

export interface WindowRoute {
  isMainWindow: boolean;
  isNotchWindow: boolean;
  isInputWindow: boolean;
  isListenWindow: boolean;
  isHelpWindow: boolean;
  isPanelWindow: boolean;
  isNotesWindow: boolean;
  isPracticeWindow: boolean;
  isHubBrightnessWindow: boolean;
  isAuthWindow: boolean;
  isPermissionsWindow: boolean;
  isUpdateWindow: boolean;
  isWhatsNewWindow: boolean;
  isDetachedNoteWindow: boolean;
  // The hash without its "#", as given.
  route: string;
  // The hash in "#/<route>" form.
  windowLocation: string;
  // The note of a detached-note window (decoded), else null.
  noteId: string | null;
}

const NAMED: readonly [Exclude<keyof WindowRoute, 'route' | 'windowLocation' | 'noteId' | 'isMainWindow' | 'isDetachedNoteWindow'>, string][] = [
  ['isNotchWindow', 'notch'],
  ['isInputWindow', 'input'],
  ['isListenWindow', 'listen'],
  ['isHelpWindow', 'help'],
  ['isPanelWindow', 'panel'],
  ['isNotesWindow', 'notes'],
  ['isPracticeWindow', 'practice'],
  ['isHubBrightnessWindow', 'hubbrightness'],
  ['isAuthWindow', 'auth'],
  ['isPermissionsWindow', 'permissions'],
  ['isUpdateWindow', 'update'],
  ['isWhatsNewWindow', 'whatsnew'],
];

// The decoded noteId parameter; a garbled encoding counts as no id (the window then says so).
function noteIdOf(path: string): string | null {
  const query = path.indexOf('?');
  if (query < 0) return null;
  for (const pair of path.slice(query + 1).split('&')) {
    const [name, ...rest] = pair.split('=');
    if (name !== 'noteId') continue;
    try {
      const value = decodeURIComponent(rest.join('=').replace(/\+/g, ' '));
      return value ? value : null;
    } catch {
      return null;
    }
  }
  return null;
}

export function windowRouteOf(hash: string): WindowRoute {
  const route = hash.startsWith('#') ? hash.slice(1) : hash;
  const path = route.startsWith('/') ? route : `/${route}`;
  const flags = {} as Record<string, boolean>;
  for (const [flag, name] of NAMED) flags[flag] = path === `/${name}`;
  const isDetachedNoteWindow = path.startsWith('/detached-note');
  return {
    ...(flags as Pick<WindowRoute, (typeof NAMED)[number][0]>),
    isMainWindow: path === '/',
    isDetachedNoteWindow,
    route,
    windowLocation: `#${path}`,
    noteId: isDetachedNoteWindow ? noteIdOf(path) : null,
  };
}

let computed: WindowRoute | null = null;

// The flags of this page load.
export function currentWindowRoute(): WindowRoute {
  if (!computed) computed = windowRouteOf(typeof window === 'undefined' ? '' : window.location.hash);
  return computed;
}

export function useWindowRoute(): WindowRoute {
  return currentWindowRoute();
}

// The window type the native docking commands know, for the two docked windows.
export function dockWindowOf(route: WindowRoute): 'input' | 'listen' | null {
  if (route.isInputWindow) return 'input';
  if (route.isListenWindow) return 'listen';
  return null;
}
