// The sanitiser's policy in the browser engine the pages run in.
import { join } from 'node:path';
import { build, type Rollup } from 'vite';
import { beforeAll, describe, expect, it } from 'vitest';
import { openWindow, type Window } from '../support/harness';

let bundle = '';

beforeAll(async () => {
  const out = (await build({
    configFile: false,
    logLevel: 'error',
    build: {
      write: false,
      minify: false,
      lib: { entry: join(import.meta.dirname, '..', '..', 'src', 'lib', 'sanitize.ts'), formats: ['iife'], name: 'VrixSanitize' },
    },
  })) as Rollup.RollupOutput[];
  bundle = (out[0]!.output[0] as Rollup.OutputChunk).code;
});

async function page(): Promise<Window> {
  const w = await openWindow({ route: 'help', replies: { cleanup_old_notes: { value: 0 }, has_notch: { value: false } } });
  await w.page.addScriptTag({ content: bundle });
  return w;
}

const sanitize = (w: Window, html: string) =>
  w.page.evaluate((h) => (window as unknown as { VrixSanitize: { sanitizeHtml(h: string): string } }).VrixSanitize.sanitizeHtml(h), html);

const CASES: [string, string][] = [
  ['<p>a<script>alert(1)</script>b</p>', '<p>ab</p>'],
  ['<img src="data:image/png;base64,AAAA" onerror="alert(1)">', '<img src="data:image/png;base64,AAAA">'],
  ['<a href="javascript:alert(1)">x</a>', '<a>x</a>'],
  ['<a href="JaVaScRiPt&colon;alert(1)">x</a>', '<a>x</a>'],
  ['<a href="data:text/html,<script>alert(1)</script>">x</a>', '<a>x</a>'],
  ['<a href="/relative">x</a>', '<a>x</a>'],
  ['<img src="https://tracker.example/p.png">', ''],
  ['<img src="data:image/svg+xml,<svg onload=alert(1)>">', ''],
  ['<svg><script>alert(1)</script><circle r="1"></circle></svg>', ''],
  ['<style>body{display:none}</style><p style="color:red">s</p>', '<p>s</p>'],
  ['<iframe src="https://x"></iframe><form action="https://x"><input name="a"></form>t', 't'],
  ['<div onclick="alert(1)" data-x="1" aria-label="l">d</div>', '<div>d</div>'],
  ['<vrix-ref seg="x" onclick="a()">r</vrix-ref>', '<vrix-ref>r</vrix-ref>'],
  ['<math><mtext><table><mglyph><style><img src=x onerror=alert(1)>', ''],
];

describe('sanitiser', () => {
  it('removes what can run code, load remote content or restyle the page', async () => {
    const w = await page();
    const got: [string, string][] = [];
    for (const [input] of CASES) got.push([input, await sanitize(w, input)]);
    expect(got).toEqual(CASES);
    expect(await w.page.evaluate(() => (window as unknown as { __hit?: number }).__hit)).toBeUndefined();
  });

  it('keeps formatting, lists, tables, web and mail links, page images and source references', async () => {
    const w = await page();
    const input =
      '<h2>T</h2><p><strong>b</strong> <em>i</em> <code>c</code></p><ul><li>one</li></ul><ol start="3"><li>two</li></ol>' +
      '<table><thead><tr><th colspan="2">h</th></tr></thead><tbody><tr><td>1</td><td>2</td></tr></tbody></table>' +
      '<a href="https://example.com/a?b=1">w</a> <a href="mailto:a@b.c">m</a> <img src="blob:http://127.0.0.1/1" alt="x">' +
      '<vrix-ref seg="3">[3]</vrix-ref><blockquote>q</blockquote>';
    expect(await sanitize(w, input)).toBe(input);
  });
});
