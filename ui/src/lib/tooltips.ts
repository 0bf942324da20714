// Every tooltip of a page: an element carries its text as `data-tooltip`, and one layer per page
// shows it under the element (above it when there is no room below) after the pointer rests on it.
// The layer owns the one tooltip shown, so that it goes with its element: when the element leaves
// the page, is hidden or disabled, or its text changes, and on a press, a key, a scroll or the
// window losing focus. A browser's own tooltip (the `title` attribute) would stay on the screen
// until the pointer moves again.

export const TOOLTIP_ATTRIBUTE = 'data-tooltip';
export const TOOLTIP_DELAY_MS = 500;
const MARGIN = 4;

export interface TooltipLayer {
  // The element whose tooltip shows, none when none does.
  shown(): Element | null;
  dispose(): void;
}

function anchorOf(target: EventTarget | null): HTMLElement | null {
  if (!(target instanceof Element)) return null;
  const anchor = target.closest<HTMLElement>(`[${TOOLTIP_ATTRIBUTE}]`);
  return anchor && (anchor.getAttribute(TOOLTIP_ATTRIBUTE) ?? '').trim() !== '' ? anchor : null;
}

// An element still there for its tooltip: in the page, laid out, and not disabled.
function present(anchor: HTMLElement): boolean {
  if (!anchor.isConnected || anchor.closest('[hidden], [inert]')) return false;
  if ((anchor as HTMLButtonElement).disabled === true) return false;
  const r = anchor.getBoundingClientRect();
  return r.width > 0 || r.height > 0;
}

export function installTooltips(doc: Document = document): TooltipLayer {
  const view = doc.defaultView ?? window;
  const bubble = doc.createElement('div');
  bubble.className = 'vrix-tooltip';
  bubble.setAttribute('role', 'tooltip');
  bubble.id = 'vrix-tooltip';
  bubble.hidden = true;
  doc.body.appendChild(bubble);

  let pending: { anchor: HTMLElement; timer: ReturnType<typeof setTimeout> } | null = null;
  let shown: { anchor: HTMLElement; text: string } | null = null;

  const cancel = () => {
    if (pending) clearTimeout(pending.timer);
    pending = null;
  };
  const hide = () => {
    cancel();
    if (!shown) return;
    if (shown.anchor.getAttribute('aria-describedby') === bubble.id) shown.anchor.removeAttribute('aria-describedby');
    shown = null;
    bubble.hidden = true;
    bubble.textContent = '';
  };

  const place = (anchor: HTMLElement) => {
    const r = anchor.getBoundingClientRect();
    const w = bubble.offsetWidth;
    const h = bubble.offsetHeight;
    const vw = view.innerWidth;
    const vh = view.innerHeight;
    const left = Math.max(MARGIN, Math.min(r.left + r.width / 2 - w / 2, vw - w - MARGIN));
    const below = r.bottom + MARGIN;
    const above = r.top - MARGIN - h;
    // Under the element when it fits, else above; a window too small for either keeps it inside.
    const top = below + h <= vh ? below : above >= 0 ? above : Math.max(0, vh - h);
    bubble.style.left = `${Math.round(left)}px`;
    bubble.style.top = `${Math.round(top)}px`;
  };

  const show = (anchor: HTMLElement) => {
    pending = null;
    if (!present(anchor)) return;
    const text = anchor.getAttribute(TOOLTIP_ATTRIBUTE) ?? '';
    shown = { anchor, text };
    bubble.textContent = text;
    bubble.hidden = false;
    if (!anchor.hasAttribute('aria-describedby')) anchor.setAttribute('aria-describedby', bubble.id);
    place(anchor);
  };

  const over = (e: Event) => {
    const anchor = anchorOf(e.target);
    if (anchor === (shown?.anchor ?? pending?.anchor ?? null)) return;
    hide();
    if (!anchor) return;
    pending = { anchor, timer: setTimeout(() => show(anchor), TOOLTIP_DELAY_MS) };
  };
  const out = (e: Event) => {
    const current = shown?.anchor ?? pending?.anchor;
    if (!current) return;
    const to = (e as PointerEvent).relatedTarget;
    if (to instanceof Node && current.contains(to)) return;
    hide();
  };

  // The element went, was hidden or disabled, or its text changed.
  const observer = new MutationObserver(() => {
    const current = shown ?? (pending ? { anchor: pending.anchor, text: null } : null);
    if (!current) return;
    const text = current.anchor.getAttribute(TOOLTIP_ATTRIBUTE);
    if (!present(current.anchor) || (current.text !== null && text !== current.text) || (text ?? '').trim() === '') hide();
  });
  observer.observe(doc.body, { subtree: true, childList: true, attributes: true, attributeFilter: [TOOLTIP_ATTRIBUTE, 'hidden', 'disabled', 'inert', 'class', 'style'] });

  const listeners: [EventTarget, string, EventListener, boolean][] = [
    [doc, 'pointerover', over, true],
    [doc, 'pointerout', out, true],
    [doc, 'pointerdown', hide, true],
    [doc, 'keydown', hide, true],
    [doc, 'scroll', hide, true],
    [doc, 'wheel', hide, true],
    [view, 'blur', hide, false],
    [doc, 'visibilitychange', hide, false],
  ];
  for (const [target, type, fn, capture] of listeners) target.addEventListener(type, fn, { capture, passive: true });

  return {
    shown: () => shown?.anchor ?? null,
    dispose: () => {
      hide();
      observer.disconnect();
      for (const [target, type, fn, capture] of listeners) target.removeEventListener(type, fn, { capture });
      bubble.remove();
    },
  };
}
