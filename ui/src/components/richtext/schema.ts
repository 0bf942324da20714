// The one schema of note bodies, shared by the editor and the viewer: what a note may hold, how it is
// read from HTML and written back. Anything the schema does not know is dropped or kept as text.
import type { Extensions } from '@tiptap/core';
import Highlight from '@tiptap/extension-highlight';
import Image from '@tiptap/extension-image';
import { TaskItem, TaskList } from '@tiptap/extension-list';
import Subscript from '@tiptap/extension-subscript';
import Superscript from '@tiptap/extension-superscript';
import { TableKit } from '@tiptap/extension-table';
import TextAlign from '@tiptap/extension-text-align';
import { Color, TextStyle } from '@tiptap/extension-text-style';
import StarterKit from '@tiptap/starter-kit';
import { openExternalLink } from './links';
import { SourceRef, type SourceRefOptions } from './sourceRef';

export const MIN_IMAGE_SIZE = 50;

// Images come from the device (data URLs) or the page itself (blob URLs), never from the network.
export const IMAGE_SOURCE = /^(?:data:image\/(?:png|jpeg|gif|webp|bmp|avif);|blob:)/i;
export const LINK_PROTOCOLS = ['http', 'https', 'mailto'];

const NoteImage = Image.extend({
  parseHTML() {
    return [{ tag: 'img[src]', getAttrs: (element) => (IMAGE_SOURCE.test((element as HTMLElement).getAttribute('src') ?? '') ? null : false) }];
  },
});

export interface SchemaOptions {
  editable: boolean;
  sourceRef: SourceRefOptions;
}

export function noteExtensions({ editable, sourceRef }: SchemaOptions): Extensions {
  return [
    StarterKit.configure({
      heading: { levels: [1, 2, 3, 4, 5, 6] },
      // A document is stored as it was written: no empty paragraph appended after a list or table.
      trailingNode: false,
      link: {
        openOnClick: false,
        autolink: true,
        protocols: LINK_PROTOCOLS,
        defaultProtocol: 'https',
        isAllowedUri: (url) => /^(?:https?:|mailto:)/i.test(url.trim()),
        HTMLAttributes: { rel: 'noopener noreferrer', target: '_blank' },
      },
    }),
    TaskList,
    TaskItem.configure({ nested: true }),
    TableKit.configure({ table: { resizable: editable } }),
    TextStyle,
    Color,
    Highlight.configure({ multicolor: true }),
    Subscript,
    Superscript,
    TextAlign.configure({ types: ['heading', 'paragraph'], alignments: ['left', 'center', 'right', 'justify'] }),
    NoteImage.configure({
      allowBase64: true,
      resize: editable
        ? { enabled: true, directions: ['top', 'right', 'bottom', 'left'], minWidth: MIN_IMAGE_SIZE, minHeight: MIN_IMAGE_SIZE, alwaysPreserveAspectRatio: true }
        : false,
    }),
    SourceRef.configure(sourceRef),
    openExternalLink,
  ];
}
