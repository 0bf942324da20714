// The editor's toolbar. Its texts are fixed English, like the editing engine's own; every command
// first gives the focus back to the editor.
import type { Editor } from '@tiptap/core';
import { useEditorState } from '@tiptap/react';
import {
  AlignCenter,
  AlignJustify,
  AlignLeft,
  AlignRight,
  Bold,
  Code,
  Highlighter,
  ImagePlus,
  Italic,
  Palette,
  Quote,
  Redo2,
  Strikethrough,
  Underline,
  Undo2,
} from 'lucide-react';
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { useEscapeLayer } from '../../hooks/useEscapeLayer';
import {
  chooseBlock,
  chooseList,
  currentBlock,
  currentList,
  HIGHLIGHT_COLOURS,
  insertImages,
  TEXT_COLOURS,
  type BlockChoice,
  type ListChoice,
} from './commands';

function ToolButton({ title, active, disabled, onPress, children }: { title: string; active?: boolean; disabled?: boolean; onPress: () => void; children: ReactNode }) {
  return (
    <button
      type="button"
      className={`rt-tool${active ? ' is-active' : ''}`}
      data-tooltip={title}
      aria-label={title}
      aria-pressed={active}
      disabled={disabled}
      onMouseDown={(e) => e.preventDefault()}
      onClick={onPress}
    >
      {children}
    </button>
  );
}

type Panel = 'color' | 'highlight' | 'block' | 'list' | null;

function Chooser<T>({ title, shown, open, onToggle, choices, onChoose }: { title: string; shown: string; open: boolean; onToggle: () => void; choices: [T, string][]; onChoose: (c: T) => void }) {
  return (
    <div className="rt-chooser" data-panel>
      <button type="button" className="rt-tool rt-chooser-button" data-tooltip={title} aria-haspopup="menu" aria-expanded={open} onMouseDown={(e) => e.preventDefault()} onClick={onToggle}>
        {shown}
      </button>
      {open && (
        <div className="rt-panel" role="menu" aria-label={title}>
          {choices.map(([value, label]) => (
            <button key={label} type="button" role="menuitem" className="rt-choice" onMouseDown={(e) => e.preventDefault()} onClick={() => onChoose(value)}>
              {label}
            </button>
          ))}
        </div>
      )}
    </div>
  );
}

export function BlockChooser({ editor, open, onToggle, onDone }: { editor: Editor; open: boolean; onToggle: () => void; onDone: () => void }) {
  const shown = useEditorState({ editor, selector: ({ editor: e }) => currentBlock(e) });
  const choices: [BlockChoice, string][] = [['paragraph', 'Paragraph'], [1, 'Heading 1'], [2, 'Heading 2'], [3, 'Heading 3']];
  return <Chooser title="Paragraph/Heading" shown={shown} open={open} onToggle={onToggle} choices={choices} onChoose={(c) => (chooseBlock(editor, c), onDone())} />;
}

export function ListChooser({ editor, open, onToggle, onDone }: { editor: Editor; open: boolean; onToggle: () => void; onDone: () => void }) {
  const shown = useEditorState({ editor, selector: ({ editor: e }) => currentList(e) });
  const choices: [ListChoice, string][] = [['bullet', 'Bullet List'], ['ordered', 'Ordered List'], ['task', 'Task List'], ['clear', 'Clear List']];
  return <Chooser title="Lists" shown={shown} open={open} onToggle={onToggle} choices={choices} onChoose={(c) => (chooseList(editor, c), onDone())} />;
}

function ColourPanel({ title, colours, resetLabel, onPick, onReset }: { title: string; colours: string[]; resetLabel: string; onPick: (c: string) => void; onReset: () => void }) {
  return (
    <div className="rt-panel rt-colours" role="dialog" aria-label={title}>
      <div className="rt-panel-title">{title}</div>
      <div className="rt-swatches">
        {colours.map((c) => (
          <button key={c} type="button" className="rt-swatch" data-tooltip={c} aria-label={c} style={{ background: c }} onMouseDown={(e) => (e.preventDefault(), onPick(c))} />
        ))}
      </div>
      <button type="button" className="rt-choice" onMouseDown={(e) => (e.preventDefault(), onReset())}>
        {resetLabel}
      </button>
    </div>
  );
}

export function Menu({ editor }: { editor: Editor }) {
  const [panel, setPanel] = useState<Panel>(null);
  const root = useRef<HTMLDivElement>(null);
  const files = useRef<HTMLInputElement>(null);
  const state = useEditorState({
    editor,
    selector: ({ editor: e }) => ({
      canUndo: e.can().undo(),
      canRedo: e.can().redo(),
      blockquote: e.isActive('blockquote'),
      code: e.isActive('code'),
      bold: e.isActive('bold'),
      italic: e.isActive('italic'),
      strike: e.isActive('strike'),
      underline: e.isActive('underline'),
      align: (['left', 'center', 'right', 'justify'] as const).find((a) => e.isActive({ textAlign: a })) ?? null,
    }),
  });
  const toggle = (p: Panel) => setPanel((open) => (open === p ? null : p));
  const close = () => setPanel(null);
  useEscapeLayer(() => setPanel(null), panel !== null);

  // A press outside the toolbar's buttons and panels closes the open panel.
  useEffect(() => {
    if (!panel) return undefined;
    const onDown = (e: MouseEvent) => {
      if (!root.current?.contains(e.target as Node)) setPanel(null);
    };
    document.addEventListener('mousedown', onDown);
    return () => document.removeEventListener('mousedown', onDown);
  }, [panel]);

  const run = (fn: () => void) => () => fn();
  const chain = () => editor.chain().focus();

  return (
    <div className="rt-menu" ref={root} role="toolbar" aria-label="Formatting">
      <ToolButton title="Undo" disabled={!state.canUndo} onPress={run(() => chain().undo().run())}>
        <Undo2 size={15} />
      </ToolButton>
      <ToolButton title="Redo" disabled={!state.canRedo} onPress={run(() => chain().redo().run())}>
        <Redo2 size={15} />
      </ToolButton>
      <span className="rt-separator" />
      <BlockChooser editor={editor} open={panel === 'block'} onToggle={() => toggle('block')} onDone={close} />
      <ListChooser editor={editor} open={panel === 'list'} onToggle={() => toggle('list')} onDone={close} />
      <ToolButton title="Blockquote" active={state.blockquote} onPress={run(() => chain().toggleBlockquote().run())}>
        <Quote size={15} />
      </ToolButton>
      <div className="rt-chooser">
        <ToolButton title="Text color" active={panel === 'color'} onPress={() => toggle('color')}>
          <Palette size={15} />
        </ToolButton>
        {panel === 'color' && (
          <ColourPanel title="Text color" colours={TEXT_COLOURS} resetLabel="Reset" onPick={(c) => chain().setColor(c).run()} onReset={() => chain().unsetColor().run()} />
        )}
      </div>
      <div className="rt-chooser">
        <ToolButton title="Highlight" active={panel === 'highlight'} onPress={() => toggle('highlight')}>
          <Highlighter size={15} />
        </ToolButton>
        {panel === 'highlight' && (
          <ColourPanel
            title="Highlight"
            colours={HIGHLIGHT_COLOURS}
            resetLabel="None"
            onPick={(c) => chain().toggleHighlight({ color: c }).run()}
            onReset={() => chain().unsetHighlight().run()}
          />
        )}
      </div>
      <ToolButton title="Inline code" active={state.code} onPress={run(() => chain().toggleCode().run())}>
        <Code size={15} />
      </ToolButton>
      <span className="rt-separator" />
      <ToolButton title="Bold" active={state.bold} onPress={run(() => chain().toggleBold().run())}>
        <Bold size={15} />
      </ToolButton>
      <ToolButton title="Italic" active={state.italic} onPress={run(() => chain().toggleItalic().run())}>
        <Italic size={15} />
      </ToolButton>
      <ToolButton title="Strikethrough" active={state.strike} onPress={run(() => chain().toggleStrike().run())}>
        <Strikethrough size={15} />
      </ToolButton>
      <ToolButton title="Underline" active={state.underline} onPress={run(() => chain().toggleUnderline().run())}>
        <Underline size={15} />
      </ToolButton>
      <ToolButton title="Insert image from device" onPress={() => files.current?.click()}>
        <ImagePlus size={15} />
      </ToolButton>
      <input
        ref={files}
        type="file"
        accept="image/*"
        multiple
        hidden
        onChange={(e) => {
          const chosen = Array.from(e.currentTarget.files ?? []);
          e.currentTarget.value = '';
          void insertImages(editor, chosen);
        }}
      />
      <span className="rt-separator" />
      {(
        [
          ['left', 'Align left', AlignLeft],
          ['center', 'Align center', AlignCenter],
          ['right', 'Align right', AlignRight],
          ['justify', 'Justify', AlignJustify],
        ] as const
      ).map(([align, title, Icon]) => (
        <ToolButton key={align} title={title} active={state.align === align} onPress={run(() => chain().setTextAlign(align).run())}>
          <Icon size={15} />
        </ToolButton>
      ))}
    </div>
  );
}
