import { describe, expect, it } from 'vitest';
import { windowRouteOf, type WindowRoute } from '../../src/hooks/useWindowRoute';

const FLAGS: [keyof WindowRoute, string][] = [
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
const ALL_FLAGS = ['isMainWindow', 'isDetachedNoteWindow', ...FLAGS.map(([f]) => f)];

function onlyFlags(route: WindowRoute): string[] {
  return ALL_FLAGS.filter((f) => route[f as keyof WindowRoute] === true);
}

describe('window route', () => {
  it.each(FLAGS.flatMap(([flag, name]) => [[`#/${name}`, flag], [`#${name}`, flag]]))('%s sets exactly %s', (hash, flag) => {
    const route = windowRouteOf(hash);
    expect(onlyFlags(route)).toEqual([flag]);
    expect(route.windowLocation).toBe(`#/${hash.replace(/^#\/?/, '')}`);
    expect(route.noteId).toBeNull();
  });

  it.each(['', '#', '#/'])('%j is the main window', (hash) => {
    const route = windowRouteOf(hash);
    expect(onlyFlags(route)).toEqual(['isMainWindow']);
    expect(route.windowLocation).toBe('#/');
  });

  it.each([
    ['#/detached-note?noteId=a%20b', 'a b'],
    ['#detached-note?noteId=n-1&x=2', 'n-1'],
    ['#/detached-note?noteId=%E2%9C%93', '✓'],
    ['#/detached-note', null],
    ['#/detached-note?noteId=', null],
    ['#/detached-note?other=1', null],
    ['#/detached-note?noteId=%E0%A4%A', null],
  ])('%s is a detached note with id %j', (hash, id) => {
    const route = windowRouteOf(hash);
    expect(onlyFlags(route)).toEqual(['isDetachedNoteWindow']);
    expect(route.noteId).toBe(id);
  });

  it.each(['#/unknown', '#/listen/', '#/Listen', '#/listen?x=1', '#//listen', '#%%%'])('%s selects no window of its own', (hash) => {
    expect(onlyFlags(windowRouteOf(hash))).toEqual([]);
  });

  it('keeps the route as given', () => {
    expect(windowRouteOf('#listen').route).toBe('listen');
    expect(windowRouteOf('#/listen').route).toBe('/listen');
  });
});
