// Window size changes of a page: one at a time, each waiting (briefly) for the new size to settle,
// so that a measurement made after it reads the size that was asked for.
import { currentWindow } from '../bridge/window';

export const SETTLE_LIMIT_MS = 800;
export const SETTLE_POLL_MS = 16;

let queue: Promise<void> = Promise.resolve();

async function logicalSize(): Promise<{ width: number; height: number; scale: number }> {
  const [size, scale] = await Promise.all([currentWindow.innerSize(), currentWindow.scaleFactor()]);
  const s = scale > 0 ? scale : 1;
  return { width: size.width / s, height: size.height / s, scale: s };
}

async function settle(dimension: 'width' | 'height', target: number): Promise<void> {
  const deadline = Date.now() + SETTLE_LIMIT_MS;
  for (;;) {
    const now = await logicalSize();
    if (Math.abs(now[dimension] - target) <= 1) return;
    if (Date.now() >= deadline) {
      console.warn('Window resize did not settle in time');
      return;
    }
    await new Promise((r) => setTimeout(r, SETTLE_POLL_MS));
  }
}

function enqueue(dimension: 'width' | 'height', target: number): Promise<void> {
  const run = async () => {
    const now = await logicalSize();
    const width = dimension === 'width' ? target : now.width;
    const height = dimension === 'height' ? target : now.height;
    await currentWindow.setSize(Math.round(width * now.scale), Math.round(height * now.scale), 'physical');
    await settle(dimension, target);
  };
  const next = queue.then(run, run);
  // A failure reaches its caller; the queue itself goes on.
  queue = next.catch(() => {});
  return next;
}

export const setWindowHeight = (height: number) => enqueue('height', height);
export const setWindowWidth = (width: number) => enqueue('width', width);
