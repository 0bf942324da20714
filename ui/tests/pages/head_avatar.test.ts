// The head avatar in Chromium: its fallbacks in the Practice window, a drawn canvas whose ink follows
// the theme when the software renderer is let through, a bad or missing model, no WebGL, and no
// graphics context left behind by mounting it again and again.
import { join } from 'node:path';
import { Document, NodeIO } from '@gltf-transform/core';
import type { Page } from 'playwright-core';
import { build, type Rollup } from 'vite';
import { beforeAll, describe, expect, it } from 'vitest';
import { openWindow } from '../support/harness';
import { openPractice, startLive, toStep2 } from '../support/practice';

let bundle = '';

beforeAll(async () => {
  const out = (await build({
    configFile: false,
    logLevel: 'error',
    define: { 'process.env.NODE_ENV': '"production"' },
    esbuild: { jsx: 'automatic', jsxDev: false },
    build: {
      write: false,
      minify: false,
      lib: { entry: join(import.meta.dirname, '..', 'support', 'head_entry.ts'), formats: ['iife'], name: 'VrixHeadBundle' },
      rollupOptions: { output: { inlineDynamicImports: true } },
    },
  })) as Rollup.RollupOutput[];
  bundle = (out[0]!.output[0] as Rollup.OutputChunk).code;
}, 120_000);

// Counts the WebGL contexts made and lost, and can take WebGL away.
function contextProbe(noWebgl: boolean) {
  const probe = { made: 0, lost: 0 };
  (window as unknown as { __gl: typeof probe }).__gl = probe;
  const getContext = HTMLCanvasElement.prototype.getContext;
  HTMLCanvasElement.prototype.getContext = function (this: HTMLCanvasElement, kind: string, ...rest: unknown[]) {
    if (kind === 'webgl' || kind === 'webgl2') {
      if (noWebgl) return null;
      const ctx = (getContext as (k: string, ...r: unknown[]) => RenderingContext | null).call(this, kind, ...rest) as WebGL2RenderingContext | null;
      if (ctx && !(ctx as unknown as { __counted?: boolean }).__counted) {
        (ctx as unknown as { __counted: boolean }).__counted = true;
        probe.made += 1;
        const lose = ctx.getExtension('WEBGL_lose_context');
        if (lose) {
          const original = lose.loseContext.bind(lose);
          lose.loseContext = () => {
            probe.lost += 1;
            original();
          };
        }
      }
      return ctx;
    }
    return (getContext as (k: string, ...r: unknown[]) => RenderingContext | null).call(this, kind, ...rest);
  } as typeof HTMLCanvasElement.prototype.getContext;
}

async function headPage(options: { colorScheme?: 'light' | 'dark'; noWebgl?: boolean; models?: Record<string, Buffer> } = {}) {
  const w = await openWindow({
    route: 'practice',
    colorScheme: options.colorScheme,
    replies: { get_listen_context: { value: null }, get_ask_document_context: { value: '' } },
    beforeLoad: async (page) => {
      await page.addInitScript(contextProbe, options.noWebgl ?? false);
      for (const [path, body] of Object.entries(options.models ?? {})) {
        await page.route(`**${path}`, (route) => route.fulfill({ contentType: 'model/gltf-binary', body }));
      }
    },
  });
  // The window's own avatar has given way to the logo (Chromium here renders in software) before
  // the test mounts heads of its own.
  await w.page.locator('.practice-avatar[data-avatar=logo]').waitFor({ state: 'attached' });
  await w.page.addScriptTag({ content: bundle });
  return w;
}

const mount = (page: Page, options: Record<string, unknown>) =>
  page.evaluate((o) => (window as unknown as { VrixHead: { mount(o: unknown): Promise<string> } }).VrixHead.mount(o), options);

async function modelWithout(mesh: string): Promise<Buffer> {
  const doc = new Document();
  const buffer = doc.createBuffer();
  const scene = doc.createScene();
  for (const name of ['head', 'eyeL', 'eyeR', 'mouth'].filter((n) => n !== mesh)) {
    const position = doc.createAccessor().setType('VEC3').setArray(new Float32Array([0, 0, 0, 1, 0, 0, 0, 1, 0])).setBuffer(buffer);
    const prim = doc.createPrimitive().setAttribute('POSITION', position);
    const m = doc.createMesh(name).addPrimitive(prim);
    if (name === 'head') {
      const delta = doc.createAccessor().setType('VEC3').setArray(new Float32Array(9)).setBuffer(buffer);
      prim.addTarget(doc.createPrimitiveTarget('jawOpen').setAttribute('POSITION', delta));
      m.setWeights([0]).setExtras({ targetNames: ['jawOpen'] });
    }
    scene.addChild(doc.createNode(name).setMesh(m));
  }
  return Buffer.from(await new NodeIO().writeBinary(doc));
}

describe('the head avatar', () => {
  it('on a software renderer gives way to the logo behind the Practice window, also during the session', async () => {
    const { w, rt } = await openPractice();
    await toStep2(w);
    await startLive(w, rt);
    await w.page.locator('[data-avatar=logo][data-reason=software]').waitFor({ state: 'attached' });
    expect(await w.page.getByRole('button', { name: 'Try showing the face again' }).count()).toBe(1);
    await w.page.getByRole('button', { name: 'Try showing the face again' }).click();
    await w.page.locator('[data-avatar=logo][data-reason=software]').waitFor({ state: 'attached' });
  });

  // Inks with three different channels, so a swapped or colour-managed channel shows.
  it.each([
    ['light', '1', [20, 60, 130]],
    ['dark', '0', [238, 226, 200]],
  ] as const)('with the software renderer let through draws glyphs, in the %s theme with invert %s', async (scheme, invert, ink) => {
    const w = await headPage({ colorScheme: scheme });
    await w.page.evaluate((c) => document.documentElement.style.setProperty('--theme-text', `rgb(${c.join(',')})`), ink);
    expect(await mount(w.page, { allowSoftwareRenderer: true, state: 'speaking', level: 0.6 })).toBe('ready');
    const canvas = w.page.locator('canvas[data-avatar=head]');
    await expect.poll(() => canvas.getAttribute('data-invert')).toBe(invert);
    // Copy what is shown into a 2D canvas and look at its pixels.
    const drawn = async () =>
      w.page.evaluate(async () => {
        const gl = document.querySelector('canvas[data-avatar=head]') as HTMLCanvasElement;
        await new Promise((r) => requestAnimationFrame(() => r(null)));
        const copy = document.createElement('canvas');
        copy.width = gl.width;
        copy.height = gl.height;
        const ctx = copy.getContext('2d')!;
        ctx.drawImage(gl, 0, 0);
        const data = ctx.getImageData(0, 0, copy.width, copy.height).data;
        let inked = 0;
        let top = 0;
        for (let i = 3; i < data.length; i += 4) {
          if (data[i]! > 200) inked += 1;
          top = Math.max(top, data[i]!);
        }
        // The colours of the most opaque pixels, where rounding cannot move a channel.
        const colours = new Set<string>();
        for (let i = 0; i < data.length; i += 4) if (data[i + 3] === top) colours.add(`${data[i]},${data[i + 1]},${data[i + 2]}`);
        return { inked, total: data.length / 4, top, colours: [...colours] };
      });
    await expect.poll(async () => (await drawn()).inked, { timeout: 20_000 }).toBeGreaterThan(500);
    const { inked, total, top, colours } = await drawn();
    // Glyphs, not a filled shape: only part of the canvas is ink.
    expect(inked / total).toBeLessThan(0.5);
    // A glyph's full ink is drawn at 92 % in exactly the theme's text colour.
    expect(top).toBe(Math.round(0.92 * 255));
    expect(colours).toEqual([ink.join(',')]);
  });

  it.each([
    ['a missing model', '/models/none.glb', undefined],
    ['a file that is not glTF', '/models/page.glb', Buffer.from('<!doctype html><title>no</title>')],
    ['a model without the eyeL mesh', '/models/no-eye.glb', 'eyeL'],
    ['a model without the mouth mesh', '/models/no-mouth.glb', 'mouth'],
  ] as const)('%s fails with "model"', async (_, path, body) => {
    const models: Record<string, Buffer> = {};
    if (Buffer.isBuffer(body)) models[path] = body;
    else if (typeof body === 'string') models[path] = await modelWithout(body);
    const w = await headPage({ models });
    expect(await mount(w.page, { allowSoftwareRenderer: true, modelUrl: path })).toBe('model');
    expect(w.errors).toEqual([]);
  });

  it('without WebGL fails with "webgl"', async () => {
    const w = await headPage({ noWebgl: true });
    expect(await mount(w.page, {})).toBe('webgl');
    expect(w.errors).toEqual([]);
  });

  it('leaves no graphics context behind after 20 mounts and unmounts', async () => {
    const w = await headPage();
    const probe = () => w.page.evaluate(() => (window as unknown as { __gl: { made: number; lost: number } }).__gl);
    const before = await probe();
    for (let i = 0; i < 20; i += 1) {
      expect(await mount(w.page, { allowSoftwareRenderer: true })).toBe('ready');
      await w.page.evaluate(() => (window as unknown as { VrixHead: { unmount(): void } }).VrixHead.unmount());
    }
    const gl = await probe();
    expect(gl.made - before.made).toBe(20);
    expect(gl.lost - before.lost).toBe(20);
    expect(w.console.filter((l) => /too many active webgl contexts/i.test(l))).toEqual([]);
  });
});
