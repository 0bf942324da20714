// The Markdown importer's refusals: names, sizes, encodings and unreadable files, one file's error
// never stopping the others and never leaving a note behind.
import { beforeEach, describe, expect, it, vi } from 'vitest';

const service = vi.hoisted(() => ({ createManualNote: vi.fn() }));
vi.mock('../../src/bridge/api/notes_service', () => ({ notesService: service }));
const { markdownImporter, MAX_FILE_BYTES, titleFromFileName } = await import('../../src/components/features/notes/MarkdownImporter');

beforeEach(() => {
  service.createManualNote.mockReset();
  service.createManualNote.mockImplementation(async (title: string, content: string) => ({ id: title, title, content }));
});

describe('MarkdownImporter', () => {
  it.each([
    ['a.md', true],
    ['b.MD', true],
    ['c.markdown', true],
    ['d.mdx', true],
    ['e.txt', false],
    ['md', false],
    ['notes.md.txt', false],
  ])('%s is taken: %s', (name, valid) => expect(markdownImporter.isValidMarkdownFile(new File(['x'], name))).toBe(valid));

  it('a file typed text/markdown is taken whatever its name', () => {
    expect(markdownImporter.isValidMarkdownFile(new File(['x'], 'README', { type: 'text/markdown' }))).toBe(true);
  });

  it.each([
    ['notes.md.md', 'notes.md'],
    ['.md', 'Untitled Note'],
    ['Plan.MARKDOWN', 'Plan'],
    ['x.mdx', 'x'],
  ])('%s gives the title %j', (name, title) => expect(titleFromFileName(name)).toBe(title));

  it('reports each bad file with its error and imports the rest', async () => {
    const unreadable = new File(['# ok'], 'gone.md');
    Object.defineProperty(unreadable, 'arrayBuffer', { value: () => Promise.reject(new Error('EACCES')) });
    const huge = new File(['x'], 'huge.md');
    Object.defineProperty(huge, 'size', { value: MAX_FILE_BYTES + 1 });
    const files = [new File(['# One'], 'one.md'), new File([''], 'empty.md'), new File([new Uint8Array([0xff, 0xfe, 0x41])], 'utf16.md'), unreadable, huge, new File(['two'], 'two.md')];
    const result = await markdownImporter.importMultipleMarkdownFiles(files);
    expect(result).toMatchObject({ success: false, imported: 2, errors: ['Failed to read file', 'File is not UTF-8 text', 'File reading error', 'File is too large'] });
    expect(service.createManualNote.mock.calls.map((c) => c[0])).toEqual(['one', 'two']);
  });

  it('a refused creation is that file error and leaves no note', async () => {
    service.createManualNote.mockRejectedValueOnce(new Error('disk full'));
    const result = await markdownImporter.importMultipleMarkdownFiles([new File(['a'], 'a.md'), new File(['b'], 'b.md')]);
    expect(result.errors).toEqual(['disk full']);
    expect(result.notes.map((n) => n.title)).toEqual(['b']);
  });

  // What the sanitiser strips from imported HTML is checked in the browser engine (the import page test).
  it('converts GitHub Markdown, with task lists as the editor reads them', async () => {
    await markdownImporter.importMarkdownContent('~~old~~ https://example.org\n\n- [ ] todo', 'n.md');
    const html = service.createManualNote.mock.calls[0]![1] as string;
    expect(html).toContain('<del>old</del>');
    expect(html).toContain('<a href="https://example.org">https://example.org</a>');
    const item = new DOMParser().parseFromString(html, 'text/html').querySelector('ul[data-type="taskList"] > li[data-type="taskItem"]');
    expect([item?.getAttribute('data-checked'), item?.textContent]).toEqual(['false', 'todo']);
  });
});
