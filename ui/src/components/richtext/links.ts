// Links in a note open in the user's browser or mail program, never inside the window: a click on a
// link is always stopped, and only web and mail addresses are handed to the desktop.
import { Extension } from '@tiptap/core';
import { Plugin, PluginKey } from '@tiptap/pm/state';
import { appInfoApi } from '../../bridge/api/app_info';
import { logger } from '../../lib/logger';

export const OPENABLE_LINK = /^(?:https?:\/\/|mailto:)/i;

export function openLink(href: string | null): boolean {
  const url = (href ?? '').trim();
  if (!OPENABLE_LINK.test(url)) return false;
  appInfoApi.openExternal(url).catch((e: unknown) => logger.warn('Link could not be opened', { error: e }));
  return true;
}

export const openExternalLink = Extension.create({
  name: 'openExternalLink',
  addProseMirrorPlugins() {
    return [
      new Plugin({
        key: new PluginKey('openExternalLink'),
        props: {
          handleDOMEvents: {
            click: (_view, event) => {
              const link = (event.target as Element | null)?.closest?.('a');
              if (!link) return false;
              event.preventDefault();
              openLink(link.getAttribute('href'));
              return true;
            },
            auxclick: (_view, event) => {
              if ((event.target as Element | null)?.closest?.('a')) event.preventDefault();
              return false;
            },
          },
        },
      }),
    ];
  },
});
