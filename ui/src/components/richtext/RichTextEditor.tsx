// The editable note body with its toolbar. It reports every change of the document as the editor's
// own HTML; a new `value` from outside (another note, a regenerated summary, an applied AI reply)
// replaces the document silently, so loading never looks like an edit.
import { EditorContent, useEditor } from '@tiptap/react';
import { useEffect, useRef } from 'react';
import { sanitizeNoteHtml } from '../../lib/sanitize';
import { noteBody } from './content';
import { Menu } from './Menu';
import { noteExtensions } from './schema';
import './richtext.css';

export interface RichTextEditorProps {
  value: string;
  onChange: (html: string) => void;
  onSegmentClick?: (seg: number) => void;
  sourceRefLabel?: string;
  placeholder?: string;
}

const ignore = () => {};

export function RichTextEditor({ value, onChange, onSegmentClick, sourceRefLabel = 'View passage' }: RichTextEditorProps) {
  const onChangeRef = useRef(onChange);
  onChangeRef.current = onChange;
  // The HTML this editor reported last: the same text coming back as `value` is no new content.
  const reported = useRef<string | null>(null);
  const initial = useRef(value);

  const editor = useEditor(
    {
      extensions: noteExtensions({ editable: true, sourceRef: { label: sourceRefLabel, onClick: onSegmentClick ?? ignore } }),
      content: noteBody(initial.current),
      editorProps: {
        // Pasted HTML is outside input: the shared policy first, then the schema.
        transformPastedHTML: (html) => sanitizeNoteHtml(html),
        attributes: { class: 'rt-content', spellcheck: 'true' },
      },
      onUpdate: ({ editor: e }) => {
        const html = e.getHTML();
        reported.current = html;
        onChangeRef.current(html);
      },
    },
    [onSegmentClick, sourceRefLabel],
  );

  useEffect(() => {
    initial.current = value;
    if (!editor || editor.isDestroyed) return;
    if (value === reported.current || value === editor.getHTML()) return;
    editor.commands.setContent(noteBody(value), { emitUpdate: false });
  }, [editor, value]);

  return (
    <div className="rt-editor">
      {editor && <Menu editor={editor} />}
      <EditorContent editor={editor} className="rt-area" />
    </div>
  );
}

export default RichTextEditor;
