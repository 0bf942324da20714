// Markdown files to manual notes, one file after another: GitHub-flavoured Markdown to HTML, the HTML
// through the note policy, then one `create_manual_note` per file. A file that fails is reported with
// its error and the others go on; a failed file leaves no note behind.
import { Marked } from 'marked';
import { notesService } from '../../../bridge/api/notes_service';
import type { Note } from '../../../bridge/commands';
import { logger } from '../../../lib/logger';
import { sanitizeNoteHtml } from '../../../lib/sanitize';

export interface ImportResult {
  success: boolean;
  imported: number;
  errors: string[];
  notes: Note[];
}

export interface ImportOptions {
  preserveMetadata?: boolean;
  // Progress: a file about to be read, and its result.
  onFile?: (file: File, index: number) => void;
  onFileDone?: (file: File, index: number, result: ImportResult) => void;
}

export const SUPPORTED_EXTENSIONS = ['.md', '.markdown', '.mdx'];
// Larger files are refused whole rather than stored as a note nobody can open comfortably.
export const MAX_FILE_BYTES = 5 * 1024 * 1024;

// Task lists are written the way the note editor reads them: the box's state on the item, no input.
const markdown = new Marked({
  gfm: true,
  breaks: false,
  async: false,
  renderer: {
    checkbox: () => '',
    listitem(item) {
      if (!item.task) return false;
      return `<li data-type="taskItem" data-checked="${item.checked ? 'true' : 'false'}">${this.parser.parse(item.tokens)}</li>\n`;
    },
    list(token) {
      if (!token.items.some((i) => i.task)) return false;
      return `<ul data-type="taskList">\n${token.items.map((i) => this.listitem(i)).join('')}</ul>\n`;
    },
  },
});

function extension(name: string): string {
  const at = name.lastIndexOf('.');
  return at < 0 ? '' : name.slice(at).toLowerCase();
}

function failure(e: unknown): ImportResult {
  return { success: false, imported: 0, errors: [(e instanceof Error && e.message) || (typeof e === 'string' && e) || 'Unknown error'], notes: [] };
}

export function titleFromFileName(name: string): string {
  const ext = extension(name);
  const base = SUPPORTED_EXTENSIONS.includes(ext) ? name.slice(0, name.length - ext.length) : name;
  return base.trim() || 'Untitled Note';
}

export function markdownToNoteHtml(text: string): string {
  return sanitizeNoteHtml(markdown.parse(text) as string);
}

export class MarkdownImporter {
  isValidMarkdownFile(file: File): boolean {
    return SUPPORTED_EXTENSIONS.includes(extension(file.name)) || file.type === 'text/markdown';
  }

  getSupportedExtensions(): string[] {
    return SUPPORTED_EXTENSIONS.slice();
  }

  async readFileAsText(file: File): Promise<string> {
    if (file.size > MAX_FILE_BYTES) throw new Error('File is too large');
    let bytes: ArrayBuffer;
    try {
      bytes = await file.arrayBuffer();
    } catch {
      throw new Error('File reading error');
    }
    let text: string;
    try {
      text = new TextDecoder('utf-8', { fatal: true }).decode(bytes);
    } catch {
      throw new Error('File is not UTF-8 text');
    }
    if (!text) throw new Error('Failed to read file');
    return text;
  }

  async importMarkdownContent(text: string, fileName = 'imported-note.md', _options: ImportOptions = {}): Promise<ImportResult> {
    try {
      const note = await notesService.createManualNote(titleFromFileName(fileName), markdownToNoteHtml(text));
      return { success: true, imported: 1, errors: [], notes: [note] };
    } catch (e) {
      logger.error('❌ Failed to import markdown content:', { error: e });
      return failure(e);
    }
  }

  async importMarkdownFile(file: File, options: ImportOptions = {}): Promise<ImportResult> {
    try {
      const text = await this.readFileAsText(file);
      return await this.importMarkdownContent(text, file.name, options);
    } catch (e) {
      logger.error('❌ Failed to import markdown file:', { error: e });
      return failure(e);
    }
  }

  async importMultipleMarkdownFiles(files: File[], options: ImportOptions = {}): Promise<ImportResult> {
    const total: ImportResult = { success: true, imported: 0, errors: [], notes: [] };
    for (const [index, file] of files.entries()) {
      options.onFile?.(file, index);
      const one = await this.importMarkdownFile(file, options);
      options.onFileDone?.(file, index, one);
      total.imported += one.imported;
      total.errors.push(...one.errors);
      total.notes.push(...one.notes);
    }
    total.success = total.errors.length === 0;
    return total;
  }
}

export const markdownImporter = new MarkdownImporter();
