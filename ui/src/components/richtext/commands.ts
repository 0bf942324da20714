// The toolbar's block and list commands: what each choice does wherever the cursor stands.
import type { Editor } from '@tiptap/core';

export type BlockChoice = 'paragraph' | 1 | 2 | 3;
export type ListChoice = 'bullet' | 'ordered' | 'task' | 'clear';

export const TEXT_COLOURS = ['#ef4444', '#f97316', '#eab308', '#22c55e', '#3b82f6', '#a855f7', '#ec4899', '#e5e7eb'];
export const HIGHLIGHT_COLOURS = ['#fde047', '#86efac', '#7dd3fc', '#f9a8d4', '#c4b5fd', '#fdba74'];

function inPlainList(editor: Editor): boolean {
  return editor.isActive('bulletList') || editor.isActive('orderedList');
}

function leaveCodeBlock(editor: Editor): void {
  if (editor.isActive('codeBlock')) editor.chain().focus().toggleCodeBlock().run();
}

export function chooseBlock(editor: Editor, choice: BlockChoice): void {
  if (choice !== 'paragraph') {
    editor.chain().focus().toggleHeading({ level: choice }).run();
    return;
  }
  leaveCodeBlock(editor);
  if (editor.isActive('taskItem')) editor.chain().focus().liftListItem('taskItem').run();
  else if (inPlainList(editor)) editor.chain().focus().liftListItem('listItem').run();
  editor.chain().focus().setParagraph().run();
}

export function chooseList(editor: Editor, choice: ListChoice): void {
  leaveCodeBlock(editor);
  const chain = editor.chain().focus();
  if (choice === 'bullet') chain.toggleBulletList().run();
  else if (choice === 'ordered') chain.toggleOrderedList().run();
  else if (choice === 'task') chain.toggleTaskList().run();
  else if (editor.isActive('taskList')) chain.liftListItem('taskItem').run();
  else if (inPlainList(editor)) chain.liftListItem('listItem').run();
}

export function currentBlock(editor: Editor): 'h1' | 'h2' | 'h3' | 'p' {
  for (const level of [1, 2, 3] as const) if (editor.isActive('heading', { level })) return `h${level}`;
  return 'p';
}

export function currentList(editor: Editor): 'bullet' | 'ordered' | 'task' | 'none' {
  if (editor.isActive('taskList')) return 'task';
  if (editor.isActive('orderedList')) return 'ordered';
  if (editor.isActive('bulletList')) return 'bullet';
  return 'none';
}

// A chosen image file as a data URL, or null when it cannot be read as an image.
export function readImageFile(file: File): Promise<string | null> {
  return new Promise((resolve) => {
    if (!file.type.startsWith('image/')) {
      resolve(null);
      return;
    }
    const reader = new FileReader();
    reader.onload = () => resolve(typeof reader.result === 'string' && reader.result.startsWith('data:image/') ? reader.result : null);
    reader.onerror = () => resolve(null);
    reader.readAsDataURL(file);
  });
}

export async function insertImages(editor: Editor, files: File[]): Promise<void> {
  for (const file of files) {
    const src = await readImageFile(file);
    if (!src) continue;
    leaveCodeBlock(editor);
    editor.chain().focus().setImage({ src }).run();
  }
}
