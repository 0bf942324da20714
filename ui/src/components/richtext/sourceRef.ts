// The inline marker `<vrix-ref seg="N">` of an automatic note: a link from a sentence of the summary
// to line N of the note's transcript. It is one atom in the document, read and written back as the
// same element, and shown as a chip when it has a line.
import { Node } from '@tiptap/core';

export interface SourceRefOptions {
  label: string;
  onClick: (seg: number) => void;
}

// The attribute's text as a line index: a whole number ≥ 0, else none.
export function parseSeg(value: string | null): number | null {
  if (value === null || !/^\s*\d+\s*$/.test(value)) return null;
  const n = Number(value);
  return Number.isSafeInteger(n) && n >= 0 ? n : null;
}

export const SourceRef = Node.create<SourceRefOptions>({
  name: 'sourceRef',
  group: 'inline',
  inline: true,
  atom: true,
  selectable: false,

  addOptions() {
    return { label: 'View passage', onClick: () => {} };
  },

  addAttributes() {
    return {
      seg: {
        default: null,
        parseHTML: (element) => parseSeg(element.getAttribute('seg')),
        renderHTML: (attributes) => (attributes.seg === null || attributes.seg === undefined ? {} : { seg: String(attributes.seg) }),
      },
    };
  },

  parseHTML() {
    return [{ tag: 'vrix-ref' }];
  },

  renderHTML({ HTMLAttributes }) {
    return ['vrix-ref', HTMLAttributes];
  },

  addNodeView() {
    return ({ node }) => {
      const seg = node.attrs.seg as number | null;
      if (seg === null) {
        const empty = document.createElement('span');
        empty.className = 'source-ref-empty';
        return { dom: empty };
      }
      const chip = document.createElement('button');
      chip.type = 'button';
      chip.className = 'source-ref-chip';
      chip.contentEditable = 'false';
      chip.textContent = this.options.label;
      chip.addEventListener('mousedown', (e) => {
        e.preventDefault();
        e.stopPropagation();
      });
      chip.addEventListener('click', (e) => {
        e.preventDefault();
        e.stopPropagation();
        this.options.onClick(seg);
      });
      return { dom: chip, stopEvent: () => true, ignoreMutation: () => true };
    };
  },
});
