// @vitest-environment jsdom
// The editor component: a value from outside loads silently, an edit is reported, pasted HTML is
// cleaned first.
import { act, render, waitFor } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { RichTextEditor } from '../../src/components/richtext/RichTextEditor';

function content(container: HTMLElement): HTMLElement {
  return container.querySelector('.ProseMirror') as HTMLElement;
}

describe('RichTextEditor', () => {
  it('loads the first and every later value without reporting a change', async () => {
    const onChange = vi.fn();
    const { container, rerender } = render(<RichTextEditor value="<p>first</p>" onChange={onChange} />);
    await waitFor(() => expect(content(container)?.textContent).toBe('first'));
    rerender(<RichTextEditor value="<h2>second</h2><ul><li><p>x</p></li></ul>" onChange={onChange} />);
    await waitFor(() => expect(content(container).textContent).toBe('secondx'));
    rerender(<RichTextEditor value="" onChange={onChange} />);
    await waitFor(() => expect(content(container).textContent).toBe(''));
    expect(onChange).not.toHaveBeenCalled();
  });

  it('reports an edit as the editor HTML, and that HTML coming back is no reload', async () => {
    const seen: string[] = [];
    let setValue: (v: string) => void = () => {};
    function Host() {
      const [value, set] = React.useState('<p>a</p>');
      setValue = set;
      return <RichTextEditor value={value} onChange={(h) => (seen.push(h), set(h))} />;
    }
    const { container } = render(<Host />);
    await waitFor(() => expect(content(container)).toBeTruthy());
    const editor = (content(container) as unknown as { editor: import('@tiptap/core').Editor }).editor;
    act(() => {
      editor.chain().setTextSelection(2).insertContent('b').run();
    });
    expect(seen).toEqual(['<p>ab</p>']);
    act(() => setValue('<p>loaded</p>'));
    await waitFor(() => expect(content(container).textContent).toBe('loaded'));
    expect(seen).toHaveLength(1);
  });

  it('cleans pasted HTML before the schema reads it', async () => {
    const onChange = vi.fn();
    const { container } = render(<RichTextEditor value="" onChange={onChange} />);
    await waitFor(() => expect(content(container)).toBeTruthy());
    const editor = (content(container) as unknown as { editor: import('@tiptap/core').Editor }).editor;
    const transform = editor.view.props.transformPastedHTML!;
    const out = transform('<p onclick="x()" style="position:fixed;color:red">p<img src="https://x/y.png"><a href="javascript:1">l</a></p>', editor.view);
    expect(out).toBe('<p style="color: red">p<a>l</a></p>');
  });
});

import * as React from 'react';
