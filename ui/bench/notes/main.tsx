// Notes benchmarks, left on the window for the runner:
// - a 200 KB note loaded into the editor and into the viewer, beside the sanitiser alone on its HTML;
// - typing in that note, per key, beside typing in a 1 KB note;
// - the Notes window's first render over 10,000 notes and a search keystroke, each beside the same
//   list drawn as plain rows.
import { Editor } from '@tiptap/core';
import { useEffect, useState } from 'react';
import { flushSync } from 'react-dom';
import { createRoot } from 'react-dom/client';
import { installShell, makeNotes } from './shell';
import { installNativeTransport } from '../../src/bridge/transport';
import { notesApi } from '../../src/bridge/api/notes';
import type { Note } from '../../src/bridge/commands';
import { noteBody } from '../../src/components/richtext/content';
import { noteExtensions } from '../../src/components/richtext/schema';
import { filterNotes, INITIAL_FILTERS } from '../../src/components/features/notes/noteList';
import { ToastProvider } from '../../src/components/layout/overlays/ToastProvider';
import NotesWindow from '../../src/components/layout/windows/NotesWindow';
import { sanitizeNoteHtml } from '../../src/lib/sanitize';

const notes = makeNotes();
installShell(notes);
installNativeTransport();

function median(times: number[]): number {
  const s = [...times].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)]!;
}

function bigNote(bytes: number): string {
  const parts: string[] = [];
  let size = 0;
  for (let i = 0; size < bytes; i += 1) {
    const block =
      i % 5 === 4
        ? `<ul><li><p>Action ${i}: follow up with the <strong>client</strong> about the budget</p></li><li><p>Owner: <em>Sam</em><vrix-ref seg="${i}"></vrix-ref></p></li></ul>`
        : `<p>Point ${i}: we agreed to move the release by a week so that the <mark data-color="#fde047" style="background-color: #fde047">migration</mark> can be tested against real invoices.<vrix-ref seg="${i}"></vrix-ref></p>`;
    parts.push(block);
    size += block.length;
  }
  return parts.join('');
}

function loadEditor(html: string, editable: boolean): { editor: Editor; ms: number } {
  const element = document.createElement('div');
  document.getElementById('work')!.replaceChildren(element);
  const t0 = performance.now();
  const editor = new Editor({ element, editable, extensions: noteExtensions({ editable, sourceRef: { label: 'View passage', onClick: () => {} } }), content: noteBody(html) });
  void element.offsetHeight;
  return { editor, ms: performance.now() - t0 };
}

function typing(html: string, keys = 40): number {
  const { editor } = loadEditor(html, true);
  editor.commands.focus('end');
  const times: number[] = [];
  for (let i = 0; i < keys; i += 1) {
    const t0 = performance.now();
    editor.view.dispatch(editor.state.tr.insertText('x'));
    void editor.view.dom.offsetHeight;
    times.push(performance.now() - t0);
  }
  editor.destroy();
  return median(times);
}

// Resolves once `check` holds after a change of the page.
function whenShown(check: () => boolean): Promise<void> {
  return new Promise((resolve) => {
    if (check()) return resolve();
    const observer = new MutationObserver(() => {
      if (!check()) return;
      observer.disconnect();
      resolve();
    });
    observer.observe(document.getElementById('app')!, { childList: true, subtree: true, attributes: true });
  });
}

function PlainRows({ q }: { q: string }) {
  const [all, setAll] = useState<Note[]>([]);
  useEffect(() => void notesApi.getNotes().then(setAll), []);
  const list = filterNotes(all, { ...INITIAL_FILTERS, q });
  return (
    <div className="plain">
      {list.slice(0, 30).map((n) => (
        <div key={n.id} className="plain-row">
          {n.title}
        </div>
      ))}
    </div>
  );
}

async function firstRender(plain: boolean): Promise<number> {
  const host = document.createElement('div');
  host.style.height = '800px';
  document.getElementById('app')!.replaceChildren(host);
  const root = createRoot(host);
  const t0 = performance.now();
  root.render(plain ? <PlainRows q="" /> : <ToastProvider><NotesWindow /></ToastProvider>);
  await whenShown(() => host.querySelectorAll(plain ? '.plain-row' : '.note-card').length === 30);
  const ms = performance.now() - t0;
  root.unmount();
  return ms;
}

const QUERIES = ['b', 'bu', 'bud', 'budg', 'budge', 'budget', 'budget r', 'budget ro', 'budget roa', 'budget road'];

async function searchKeys(): Promise<number> {
  const host = document.createElement('div');
  host.style.height = '800px';
  document.getElementById('app')!.replaceChildren(host);
  const root = createRoot(host);
  root.render(<ToastProvider><NotesWindow /></ToastProvider>);
  await whenShown(() => host.querySelectorAll('.note-card').length === 30);
  window.dispatchEvent(new Event('notes:focus-search'));
  await whenShown(() => !!host.querySelector('input[type="search"]'));
  const input = host.querySelector('input[type="search"]') as HTMLInputElement;
  const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!;
  const times: number[] = [];
  for (const q of QUERIES) {
    const count = host.querySelector('.notes-count')!.textContent;
    const t0 = performance.now();
    setValue.call(input, q);
    input.dispatchEvent(new Event('input', { bubbles: true }));
    await whenShown(() => host.querySelector('.notes-count')!.textContent !== count || input.value === q);
    await new Promise((r) => setTimeout(r, 0));
    times.push(performance.now() - t0);
  }
  root.unmount();
  return median(times);
}

async function searchFloor(): Promise<number> {
  const all = await notesApi.getNotes();
  const host = document.createElement('div');
  document.getElementById('app')!.replaceChildren(host);
  const root = createRoot(host);
  const times: number[] = [];
  for (const q of QUERIES) {
    const t0 = performance.now();
    flushSync(() =>
      root.render(
        <div>
          {filterNotes(all, { ...INITIAL_FILTERS, q })
            .slice(0, 30)
            .map((n) => (
              <div key={n.id}>{n.title}</div>
            ))}
        </div>,
      ),
    );
    times.push(performance.now() - t0);
  }
  root.unmount();
  return median(times);
}

async function run() {
  const big = bigNote(200 * 1024);
  const small = bigNote(1024);
  const ROUNDS = 5;
  const editorLoad: number[] = [];
  const viewerLoad: number[] = [];
  const sanitiser: number[] = [];
  loadEditor(big, true).editor.destroy();
  for (let i = 0; i < ROUNDS; i += 1) {
    let r = loadEditor(big, true);
    editorLoad.push(r.ms);
    r.editor.destroy();
    r = loadEditor(big, false);
    viewerLoad.push(r.ms);
    r.editor.destroy();
    const t0 = performance.now();
    sanitizeNoteHtml(big);
    sanitiser.push(performance.now() - t0);
  }
  const keyBig = typing(big);
  const keySmall = typing(small);
  await firstRender(false);
  const windowFirst: number[] = [];
  const plainFirst: number[] = [];
  for (let i = 0; i < ROUNDS; i += 1) {
    windowFirst.push(await firstRender(false));
    plainFirst.push(await firstRender(true));
  }
  const search = await searchKeys();
  const searchPlain = await searchFloor();
  return {
    noteBytes: big.length,
    notes: notes.length,
    editorLoad: median(editorLoad),
    viewerLoad: median(viewerLoad),
    sanitiser: median(sanitiser),
    keyBig,
    keySmall,
    windowFirst: median(windowFirst),
    plainFirst: median(plainFirst),
    search,
    searchPlain,
  };
}

(window as unknown as { __bench: Promise<unknown> }).__bench = run();
