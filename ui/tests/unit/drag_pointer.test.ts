import { beforeEach, describe, expect, it } from 'vitest';
import { isBarDragTarget, isDockDragTarget, trackDrag, type DragEnvironment } from '../../src/bridge/drag_pointer';

// Animation frames the test runs by hand.
function frames(ratio = 1) {
  const queued = new Map<number, () => void>();
  let next = 1;
  const events = new EventTarget();
  const env: DragEnvironment = {
    events,
    requestFrame: (cb) => {
      queued.set(next, cb);
      return next++;
    },
    cancelFrame: (h) => void queued.delete(h),
    pixelRatio: () => ratio,
  };
  return {
    env,
    queued,
    run: () => {
      const due = [...queued.values()];
      queued.clear();
      due.forEach((f) => f());
    },
    pointer: (type: string, screenX = 0, screenY = 0) => events.dispatchEvent(Object.assign(new Event(type), { screenX, screenY })),
  };
}

function recorder() {
  const log: string[] = [];
  return {
    log,
    callbacks: {
      start: (x: number, y: number) => log.push(`start ${x} ${y}`),
      move: (x: number, y: number) => log.push(`move ${x} ${y}`),
      end: () => log.push('end'),
    },
  };
}

let bar: HTMLElement;
let button: HTMLElement;
let title: HTMLElement;
beforeEach(() => {
  document.body.innerHTML = `
    <div class="draggable-area" id="bar"><span id="title">Listen</span><div class="no-drag"><button id="close">x</button></div></div>
    <div id="outside"></div>`;
  bar = document.getElementById('bar')!;
  button = document.getElementById('close')!;
  title = document.getElementById('title')!;
});

describe('drag pointer tracking', () => {
  it('sends one move per frame with the latest position, and nothing after the end', () => {
    const f = frames();
    const r = recorder();
    trackDrag({ button: 0, screenX: 5, screenY: 6, target: title }, isDockDragTarget, r.callbacks, f.env);
    for (let i = 1; i <= 10; i++) f.pointer('pointermove', 100 + i, 200 + i);
    expect(f.queued.size).toBe(1);
    f.run();
    f.pointer('pointermove', 300, 400);
    f.pointer('pointerup');
    f.run();
    f.pointer('pointermove', 500, 600);
    f.run();
    expect(r.log).toEqual(['start 5 6', 'move 110 210', 'end']);
    expect(f.queued.size).toBe(0);
  });

  it('sends physical pixels: the screen position times the device pixel ratio', () => {
    const f = frames(2);
    const r = recorder();
    trackDrag({ button: 0, screenX: 10, screenY: 20.5, target: bar }, isDockDragTarget, r.callbacks, f.env);
    f.pointer('pointermove', 15, 25);
    f.run();
    f.pointer('pointercancel');
    expect(r.log).toEqual(['start 20 41', 'move 30 50', 'end']);
  });

  it('starts nothing from a ".no-drag" element, outside the drag area, or with another button', () => {
    const f = frames();
    const r = recorder();
    const outside = document.getElementById('outside')!;
    expect(trackDrag({ button: 0, screenX: 1, screenY: 1, target: button }, isDockDragTarget, r.callbacks, f.env)).toBeNull();
    expect(trackDrag({ button: 0, screenX: 1, screenY: 1, target: outside }, isDockDragTarget, r.callbacks, f.env)).toBeNull();
    expect(trackDrag({ button: 2, screenX: 1, screenY: 1, target: title }, isDockDragTarget, r.callbacks, f.env)).toBeNull();
    expect(trackDrag({ button: 1, screenX: 1, screenY: 1, target: outside }, isBarDragTarget, r.callbacks, f.env)).toBeNull();
    f.pointer('pointermove', 9, 9);
    f.run();
    expect(r.log).toEqual([]);
  });

  it('lets the bar drag from anywhere outside ".no-drag", text nodes included', () => {
    expect(isBarDragTarget(document.getElementById('outside'))).toBe(true);
    expect(isBarDragTarget(title.firstChild)).toBe(true);
    expect(isBarDragTarget(button)).toBe(false);
    expect(isDockDragTarget(title.firstChild)).toBe(true);
  });

  it('stop() ends the drag once and cancels the pending frame', () => {
    const f = frames();
    const r = recorder();
    const drag = trackDrag({ button: 0, screenX: 0, screenY: 0, target: bar }, isDockDragTarget, r.callbacks, f.env)!;
    f.pointer('pointermove', 3, 4);
    drag.stop();
    drag.stop();
    f.pointer('pointerup');
    f.run();
    expect(r.log).toEqual(['start 0 0', 'end']);
  });
});
