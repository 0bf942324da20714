// Fenced code in the diagram language, drawn as a diagram. The renderer loads as a chunk of its own
// the first time an answer holds one, in its strict mode: labels are text (no HTML labels) and click
// callbacks and scripts are refused. Its drawing is shown as an image, so nothing in it can run,
// load from elsewhere or style the page; a drawing that fails shows the error and the code under a
// disclosure. Each diagram can be zoomed from 0.5 to 3 in steps of 0.1.
import { sanitizeDiagramSvg } from '../../../lib/sanitize';
import { settingsStore } from '../../../stores/settings';
import { effectiveLanguage } from '../../../i18n/languages';
import { lookupText } from '../../../i18n/tables';

export const DIAGRAM_LANGUAGE = 'language-mermaid';
export const ZOOM_MIN = 0.5;
export const ZOOM_MAX = 3;
export const ZOOM_STEP = 0.1;

type Mermaid = typeof import('mermaid').default;
let loading: Promise<Mermaid> | null = null;
let sequence = 0;

function loadMermaid(): Promise<Mermaid> {
  loading ??= import('mermaid').then((m) => {
    const mermaid = m.default;
    mermaid.initialize({
      startOnLoad: false,
      securityLevel: 'strict',
      htmlLabels: false,
      flowchart: { htmlLabels: false },
      theme: 'dark',
      maxTextSize: 20_000,
      maxEdges: 500,
    });
    return mermaid;
  });
  // A renderer that failed to load may be asked for again.
  loading.catch(() => (loading = null));
  return loading;
}

const text = (key: string, fallback: string) => lookupText(effectiveLanguage(settingsStore.getState().appLanguage), 'common', key, fallback);

export function clampZoom(zoom: number): number {
  if (!Number.isFinite(zoom)) return 1;
  return Math.round(Math.min(ZOOM_MAX, Math.max(ZOOM_MIN, zoom)) * 10) / 10;
}

function button(label: string, symbol: string, onClick: () => void): HTMLButtonElement {
  const b = document.createElement('button');
  b.type = 'button';
  b.className = 'ai-diagram-zoom';
  b.textContent = symbol;
  b.title = label;
  b.setAttribute('aria-label', label);
  b.addEventListener('click', (e) => {
    e.stopPropagation();
    onClick();
  });
  return b;
}

function drawn(svg: string): HTMLElement {
  const box = document.createElement('div');
  box.dataset.rendered = 'diagram';
  box.className = 'ai-diagram';
  const view = document.createElement('div');
  view.className = 'ai-diagram-view';
  const img = document.createElement('img');
  img.alt = text('diagram_alt', 'Diagram');
  img.src = `data:image/svg+xml;charset=utf-8,${encodeURIComponent(svg)}`;
  view.append(img);
  let zoom = 1;
  const zoomTo = (next: number) => {
    zoom = clampZoom(next);
    img.style.transform = `scale(${zoom})`;
    box.dataset.zoom = String(zoom);
  };
  const tools = document.createElement('div');
  tools.className = 'ai-diagram-tools';
  tools.append(
    button(text('diagram_zoom_out', 'Zoom out'), '−', () => zoomTo(zoom - ZOOM_STEP)),
    button(text('diagram_zoom_reset', 'Reset zoom'), '1:1', () => zoomTo(1)),
    button(text('diagram_zoom_in', 'Zoom in'), '+', () => zoomTo(zoom + ZOOM_STEP)),
  );
  box.dataset.zoom = '1';
  box.append(tools, view);
  return box;
}

function failed(message: string, source: string): HTMLElement {
  const box = document.createElement('div');
  box.dataset.rendered = 'diagram-error';
  box.className = 'ai-diagram-error';
  const p = document.createElement('p');
  p.textContent = message;
  const details = document.createElement('details');
  const summary = document.createElement('summary');
  summary.textContent = text('diagram_show_code', 'Show diagram code');
  const pre = document.createElement('pre');
  const code = document.createElement('code');
  code.textContent = source;
  pre.append(code);
  details.append(summary, pre);
  box.append(p, details);
  return box;
}

async function draw(mermaid: Mermaid, pre: HTMLElement, source: string): Promise<void> {
  const id = `ai-diagram-${++sequence}`;
  let replacement: HTMLElement;
  try {
    const { svg } = await mermaid.render(id, source);
    replacement = drawn(sanitizeDiagramSvg(svg));
  } catch (e) {
    replacement = failed(e instanceof Error && e.message ? e.message : text('diagram_error', 'The diagram could not be drawn.'), source);
  } finally {
    // The renderer measures in a node of its own, left behind on a failure.
    document.getElementById(id)?.remove();
    document.getElementById(`d${id}`)?.remove();
  }
  if (pre.isConnected) pre.replaceWith(replacement);
}

// Draws every diagram block under root once the renderer is loaded.
export function diagramPass(root: HTMLElement): Promise<void> | void {
  const codes = Array.from(root.querySelectorAll<HTMLElement>(`pre > code.${DIAGRAM_LANGUAGE}`));
  if (codes.length === 0) return;
  const blocks = codes.map((code) => {
    const pre = code.parentElement!;
    const source = code.textContent ?? '';
    pre.dataset.rendered = 'diagram-loading';
    pre.dataset.loading = text('diagram_loading', 'Loading diagram...');
    return { pre, source };
  });
  return loadMermaid().then(
    async (mermaid) => {
      // One at a time: the renderer keeps state between drawings.
      for (const b of blocks) await draw(mermaid, b.pre, b.source);
    },
    (e) => {
      console.error('❌ diagram renderer failed to load', e);
      for (const b of blocks) if (b.pre.isConnected) b.pre.replaceWith(failed(text('diagram_error', 'The diagram could not be drawn.'), b.source));
    },
  );
}
