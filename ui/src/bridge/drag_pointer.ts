// The pointer side of the window drags (the docking drag of the Listen and Ask bars, the main bar's
// own drag): positions go out as screen coordinates in physical pixels, at most one move per
// animation frame carrying the latest position, nothing after the drag has ended.

export interface DragCallbacks {
  start(mouseX: number, mouseY: number): void;
  move(mouseX: number, mouseY: number): void;
  end(): void;
}

// What the tracker uses of the page; tests give their own frames and ratio.
export interface DragEnvironment {
  events: Pick<EventTarget, 'addEventListener' | 'removeEventListener'>;
  requestFrame(callback: () => void): number;
  cancelFrame(handle: number): void;
  pixelRatio(): number;
}

export interface DragPointerEvent {
  button: number;
  screenX: number;
  screenY: number;
  target: EventTarget | null;
}

function pageEnvironment(): DragEnvironment {
  return {
    events: window,
    requestFrame: (cb) => window.requestAnimationFrame(cb),
    cancelFrame: (h) => window.cancelAnimationFrame(h),
    pixelRatio: () => window.devicePixelRatio || 1,
  };
}

function closestElement(target: EventTarget | null, selector: string): Element | null {
  const node = target as Node | null;
  const element = node && node.nodeType === 1 ? (node as Element) : (node?.parentElement ?? null);
  return element?.closest(selector) ?? null;
}

// A docking drag starts inside a ".draggable-area" and outside any ".no-drag".
export function isDockDragTarget(target: EventTarget | null): boolean {
  return closestElement(target, '.draggable-area') !== null && closestElement(target, '.no-drag') === null;
}

// The bar drags from anywhere outside a ".no-drag".
export function isBarDragTarget(target: EventTarget | null): boolean {
  return closestElement(target, '.no-drag') === null;
}

export interface DragTracking {
  // Ends the drag as a pointer release would.
  stop(): void;
}

const PRIMARY_BUTTON = 0;

// Starts tracking from a pointer press when it is the primary button on a target `accepts` takes;
// otherwise does nothing and returns null. The drag ends on release or cancel.
export function trackDrag(
  down: DragPointerEvent,
  accepts: (target: EventTarget | null) => boolean,
  callbacks: DragCallbacks,
  env: DragEnvironment = pageEnvironment(),
): DragTracking | null {
  if (down.button !== PRIMARY_BUTTON || !accepts(down.target)) return null;
  const physical = (e: DragPointerEvent): [number, number] => {
    const ratio = env.pixelRatio();
    return [e.screenX * ratio, e.screenY * ratio];
  };
  let latest: [number, number] | null = null;
  let frame: number | null = null;
  let ended = false;

  const onMove = (e: Event) => {
    if (ended) return;
    latest = physical(e as unknown as DragPointerEvent);
    if (frame !== null) return;
    frame = env.requestFrame(() => {
      frame = null;
      if (ended || !latest) return;
      const [x, y] = latest;
      latest = null;
      callbacks.move(x, y);
    });
  };
  const stop = () => {
    if (ended) return;
    ended = true;
    if (frame !== null) env.cancelFrame(frame);
    frame = null;
    env.events.removeEventListener('pointermove', onMove);
    env.events.removeEventListener('pointerup', stop);
    env.events.removeEventListener('pointercancel', stop);
    callbacks.end();
  };

  const [x, y] = physical(down);
  callbacks.start(x, y);
  env.events.addEventListener('pointermove', onMove);
  env.events.addEventListener('pointerup', stop);
  env.events.addEventListener('pointercancel', stop);
  return { stop };
}
