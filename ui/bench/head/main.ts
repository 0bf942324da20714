// The head avatar at the Practice window's size (1040 x 760), speaking: the time of each drawn
// frame (the off-screen scene and the glyph pass, waited for until the device has finished), over
// 300 frames after 30 of warm-up. The results are left on the window for the runner.
import { createElement } from 'react';
import { createRoot } from 'react-dom/client';
import { buildHeadModel } from '../../scripts/head-model.mjs';
import { HeadAvatar } from '../../src/components/practice/HeadAvatar';
import { summary } from '../stats';

const WARM_UP = 30;
const FRAMES = 300;

async function run() {
  const model = URL.createObjectURL(new Blob([await buildHeadModel()], { type: 'model/gltf-binary' }));
  const times: number[] = [];
  const renderer = await new Promise<string>((resolve) => {
    const root = createRoot(document.getElementById('host')!);
    const levelRef = { current: 0.5 };
    root.render(
      createElement(HeadAvatar, {
        modelUrl: model,
        allowSoftwareRenderer: true,
        state: 'speaking',
        levelRef,
        onFail: (reason: string) => resolve(`failed: ${reason}`),
        onFrame: (ms: number) => {
          levelRef.current = 0.5 + 0.4 * Math.sin(times.length / 5);
          times.push(ms);
          if (times.length === WARM_UP + FRAMES) {
            const gl = document.createElement('canvas').getContext('webgl2');
            const info = gl?.getExtension('WEBGL_debug_renderer_info');
            resolve(info ? String(gl!.getParameter(info.UNMASKED_RENDERER_WEBGL)) : 'unknown');
          }
        },
      }),
    );
  });
  return { renderer, frames: FRAMES, ...summary(times.slice(WARM_UP)) };
}

(window as unknown as { __bench: unknown }).__bench = run();
