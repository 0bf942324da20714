// Escape closes what is on top, and only that: a window registers a layer for itself, each dialog,
// popover or menu it opens registers one more while it is open, and one Escape press closes the layer
// registered last. A press that belongs to an input method's composition (a Japanese candidate list,
// say) is left to the input method. A layer may decline a press (return false): a rename field that
// handles Escape itself, for example, so the press then goes on to the layer below.
import { useEffect, useRef } from 'react';

type Layer = { id: number; close: () => boolean | void };

const layers: Layer[] = [];
let nextId = 1;
let listening = false;

function onKeyDown(e: KeyboardEvent) {
  if (e.key !== 'Escape' || e.isComposing || e.keyCode === 229) return;
  for (let i = layers.length - 1; i >= 0; i -= 1) {
    const layer = layers[i];
    if (layer && layer.close() !== false) {
      e.preventDefault();
      e.stopPropagation();
      return;
    }
  }
}

function ensureListening() {
  if (listening || typeof window === 'undefined') return;
  window.addEventListener('keydown', onKeyDown);
  listening = true;
}

/** Registers `close` as the top Escape layer while `active` holds; the latest `close` is always used. */
export function useEscapeLayer(close: () => boolean | void, active = true): void {
  const closeRef = useRef(close);
  closeRef.current = close;
  useEffect(() => {
    if (!active) return undefined;
    ensureListening();
    const layer: Layer = { id: nextId++, close: () => closeRef.current() };
    layers.push(layer);
    return () => {
      const at = layers.findIndex((l) => l.id === layer.id);
      if (at >= 0) layers.splice(at, 1);
    };
  }, [active]);
}

/** How many layers are open (for tests and for deciding whether a press would reach the window). */
export function escapeLayerCount(): number {
  return layers.length;
}
