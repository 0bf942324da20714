// A note body shown read-only, on the editor's schema: chips carry their label and do nothing, links
// still open outside.
import { EditorContent, useEditor } from '@tiptap/react';
import { useEffect } from 'react';
import { noteBody } from './content';
import { noteExtensions } from './schema';
import './richtext.css';

export interface RichTextViewerProps {
  html: string;
  sourceRefLabel?: string;
  className?: string;
}

export function RichTextViewer({ html, sourceRefLabel = 'View passage', className }: RichTextViewerProps) {
  const editor = useEditor(
    {
      editable: false,
      extensions: noteExtensions({ editable: false, sourceRef: { label: sourceRefLabel, onClick: () => {} } }),
      content: noteBody(html),
      editorProps: { attributes: { class: 'rt-content rt-readonly' } },
    },
    [sourceRefLabel],
  );

  useEffect(() => {
    if (!editor || editor.isDestroyed) return;
    try {
      const body = noteBody(html);
      if (body !== editor.getHTML()) editor.commands.setContent(body, { emitUpdate: false });
    } catch {
      // What cannot be shown stays as it was.
    }
  }, [editor, html]);

  return <EditorContent editor={editor} className={`rt-viewer${className ? ` ${className}` : ''}`} />;
}

export default RichTextViewer;
