// @vitest-environment jsdom
// The note schema: source references survive a round trip wherever they stand, the toolbar's block and
// list commands, image sizes, and what the schema refuses.
import { Editor } from '@tiptap/core';
import { afterEach, describe, expect, it } from 'vitest';
import { chooseBlock, chooseList, currentBlock, currentList } from '../../src/components/richtext/commands';
import { noteBody } from '../../src/components/richtext/content';
import { MIN_IMAGE_SIZE, noteExtensions } from '../../src/components/richtext/schema';
import { parseSeg } from '../../src/components/richtext/sourceRef';

const editors: Editor[] = [];
afterEach(() => editors.splice(0).forEach((e) => e.destroy()));

function editor(html: string, editable = true, onClick: (seg: number) => void = () => {}): Editor {
  const element = document.createElement('div');
  document.body.append(element);
  const e = new Editor({ element, extensions: noteExtensions({ editable, sourceRef: { label: 'View passage', onClick } }), content: noteBody(html) });
  editors.push(e);
  return e;
}

describe('vrix-ref round trip', () => {
  const CASES: [string, string, string][] = [
    ['in a paragraph', '<p>Said <vrix-ref seg="3"></vrix-ref> here</p>', '<p>Said <vrix-ref seg="3"></vrix-ref> here</p>'],
    ['at zero', '<p><vrix-ref seg="0"></vrix-ref></p>', '<p><vrix-ref seg="0"></vrix-ref></p>'],
    ['negative', '<p>a<vrix-ref seg="-1"></vrix-ref></p>', '<p>a<vrix-ref></vrix-ref></p>'],
    ['fractional', '<p>a<vrix-ref seg="1.5"></vrix-ref></p>', '<p>a<vrix-ref></vrix-ref></p>'],
    ['missing', '<p>a<vrix-ref></vrix-ref></p>', '<p>a<vrix-ref></vrix-ref></p>'],
    ['with content', '<p>a<vrix-ref seg="2">junk</vrix-ref></p>', '<p>a<vrix-ref seg="2"></vrix-ref></p>'],
    ['in a list', '<ul><li><p>x <vrix-ref seg="4"></vrix-ref></p></li></ul>', '<ul><li><p>x <vrix-ref seg="4"></vrix-ref></p></li></ul>'],
    ['next to marks', '<p><strong>b</strong><vrix-ref seg="5"></vrix-ref><em>i</em></p>', '<p><strong>b</strong><vrix-ref seg="5"></vrix-ref><em>i</em></p>'],
    ['in a table', '<table><tbody><tr><td><p>c<vrix-ref seg="7"></vrix-ref></p></td></tr></tbody></table>', 'c<vrix-ref seg="7"></vrix-ref></p></td>'],
    ['in a task item', '<ul data-type="taskList"><li data-type="taskItem" data-checked="true"><p>t<vrix-ref seg="8"></vrix-ref></p></li></ul>', 't<vrix-ref seg="8"></vrix-ref></p>'],
  ];
  it.each(CASES)('%s', (_name, input, expected) => {
    const e = editor(input);
    expect(e.getHTML()).toContain(expected);
    // Read again, written again: the same text.
    expect(editor(e.getHTML()).getHTML()).toBe(e.getHTML());
  });

  it('shows one chip per line reference, and a click reaches the callback only', () => {
    const clicks: number[] = [];
    const e = editor('<p>a<vrix-ref seg="3"></vrix-ref>b<vrix-ref></vrix-ref></p>', true, (s) => clicks.push(s));
    const chips = e.view.dom.querySelectorAll('.source-ref-chip');
    expect(chips).toHaveLength(1);
    expect(chips[0]!.textContent).toBe('View passage');
    (chips[0] as HTMLElement).click();
    expect(clicks).toEqual([3]);
  });

  it.each([
    ['3', 3],
    ['0', 0],
    [' 12 ', 12],
    ['-1', null],
    ['1.5', null],
    ['1e3', null],
    ['', null],
    [null, null],
    ['99999999999999999999', null],
  ] as const)('seg %j reads as %j', (text, seg) => expect(parseSeg(text)).toBe(seg));
});

describe('toolbar commands', () => {
  it('Heading 2 on a heading 2 gives a paragraph; Heading 1 on a paragraph a heading', () => {
    const e = editor('<h2>Title</h2>');
    e.commands.setTextSelection(2);
    chooseBlock(e, 2);
    expect(e.getHTML()).toBe('<p>Title</p>');
    chooseBlock(e, 1);
    expect(e.getHTML()).toBe('<h1>Title</h1>');
    expect(currentBlock(e)).toBe('h1');
  });

  it.each([
    ['task item', '<ul data-type="taskList"><li data-type="taskItem" data-checked="false"><p>todo</p></li></ul>'],
    ['bullet item', '<ul><li><p>todo</p></li></ul>'],
    ['code block', '<pre><code>todo</code></pre>'],
  ])('Paragraph lifts a %s into a plain paragraph', (_name, html) => {
    const e = editor(html);
    e.commands.setTextSelection(e.state.doc.content.size - 3);
    chooseBlock(e, 'paragraph');
    expect(e.getHTML()).toBe('<p>todo</p>');
  });

  it('lists toggle, Clear List lifts out, and the chooser names the current list', () => {
    const e = editor('<p>one</p>');
    e.commands.setTextSelection(2);
    chooseList(e, 'task');
    expect(currentList(e)).toBe('task');
    expect(e.getHTML()).toContain('data-type="taskList"');
    chooseList(e, 'clear');
    expect(e.getHTML()).toBe('<p>one</p>');
    chooseList(e, 'ordered');
    expect(e.getHTML()).toBe('<ol><li><p>one</p></li></ol>');
    chooseList(e, 'clear');
    expect(currentList(e)).toBe('none');
    expect(e.getHTML()).toBe('<p>one</p>');
  });
});

describe('schema', () => {
  it('keeps colours, highlights, alignment, sub/superscript, underline and tables', () => {
    const html =
      '<p style="text-align: center;"><span style="color: #ef4444;">red</span> <mark data-color="#fde047" style="background-color: #fde047; color: inherit;">hi</mark>' +
      '<mark data-color="#86efac" style="background-color: #86efac; color: inherit;">two</mark> <u>u</u><sub>s</sub><sup>p</sup></p>';
    const out = editor(html).getHTML();
    for (const part of ['text-align: center', 'color: rgb(239, 68, 68)', 'data-color="#fde047"', 'data-color="#86efac"', '<u>u</u>', '<sub>s</sub>', '<sup>p</sup>']) expect(out).toContain(part);
  });

  it.each([
    ['a remote image', '<p>x</p><img src="https://tracker.example/p.png">', '<p>x</p>'],
    ['a javascript link', '<p><a href="javascript:alert(1)">l</a></p>', '<p>l</p>'],
    ['an unknown element', '<p><blink>t</blink><script>x()</script></p>', '<p>t</p>'],
    ['an empty body', '', '<p></p>'],
    ['a body that is not HTML', '<<<>>>', '<p>&lt;&lt;&lt;&gt;&gt;&gt;</p>'],
  ])('%s', (_name, input, expected) => expect(editor(input).getHTML()).toBe(expected));

  it('keeps a device image with its size and web links with their safety attributes', () => {
    const out = editor('<img src="data:image/png;base64,AAAA" width="120" height="80"><p><a href="https://example.org">w</a></p>').getHTML();
    expect(out).toContain('<img src="data:image/png;base64,AAAA" width="120" height="80">');
    expect(out).toContain('<a target="_blank" rel="noopener noreferrer" href="https://example.org">w</a>');
  });

  it('resizes images with their aspect ratio and never below the minimum', () => {
    const e = editor('<img src="data:image/png;base64,AAAA" width="200" height="100">');
    const options = e.extensionManager.extensions.find((x) => x.name === 'image')!.options as { resize: { minWidth: number; minHeight: number; alwaysPreserveAspectRatio: boolean; directions: string[] } };
    expect(options.resize).toMatchObject({ minWidth: MIN_IMAGE_SIZE, minHeight: MIN_IMAGE_SIZE, alwaysPreserveAspectRatio: true });
    expect(options.resize.directions).toEqual(['top', 'right', 'bottom', 'left']);
    expect(e.view.dom.querySelectorAll('[data-resize-handle]').length).toBeGreaterThan(0);
  });
});
