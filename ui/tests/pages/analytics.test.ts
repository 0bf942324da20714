// The real analytics library as the pages set it up, against an ingestion endpoint on the page's own
// origin: no script comes from the analytics host, events carry the environment and release, and
// what leaves is redacted (product events and uncaught exceptions alike).
import { join } from 'node:path';
import { gunzipSync } from 'node:zlib';
import { build, type Rollup } from 'vite';
import { beforeAll, expect, it } from 'vitest';
import { openWindow } from '../support/harness';

let bundle = '';

beforeAll(async () => {
  const out = (await build({
    configFile: false,
    logLevel: 'error',
    define: { 'process.env.NODE_ENV': '"production"' },
    build: {
      write: false,
      minify: false,
      lib: { entry: join(import.meta.dirname, '..', 'support', 'analytics_entry.ts'), formats: ['iife'], name: 'VrixAnalyticsBundle' },
      rollupOptions: { output: { inlineDynamicImports: true } },
    },
  })) as Rollup.RollupOutput[];
  bundle = (out[0]!.output[0] as Rollup.OutputChunk).code;
});

const KEY = `phc_${'a1B2'.repeat(11)}`;
const JWT = 'eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjMifQ.c2lnbmF0dXJl';

interface Sent {
  event: string;
  properties: Record<string, unknown>;
}

function decode(body: Buffer, url: string): Sent[] {
  const text = url.includes('compression=gzip') ? gunzipSync(body).toString('utf8') : body.toString('utf8');
  const parsed: unknown = JSON.parse(text.startsWith('data=') ? decodeURIComponent(text.slice(5)) : text);
  const list = Array.isArray(parsed) ? parsed : (parsed as { batch?: unknown[] }).batch ?? [parsed];
  return list as Sent[];
}

it('sends redacted events with the environment and release to the configured host, and loads no script from it', async () => {
  const sent: Sent[] = [];
  const asked: string[] = [];
  const w = await openWindow({
    route: 'help',
    replies: { cleanup_old_notes: { value: 0 }, has_notch: { value: false } },
    beforeLoad: async (page) => {
      // The library drops the events of browsers that call themselves headless.
      await page.addInitScript(() => {
        Object.defineProperty(navigator, 'userAgent', { get: () => 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 Safari/605.1.15' });
        Object.defineProperty(navigator, 'webdriver', { get: () => false });
        Object.defineProperty(navigator, 'userAgentData', { get: () => undefined });
      });
      await page.route('**/ingest/**', async (route) => {
        const request = route.request();
        asked.push(request.resourceType());
        const body = request.postDataBuffer();
        if (body && /\/(e|i\/v0\/e|batch)\/?$/.test(new URL(request.url()).pathname)) sent.push(...decode(body, request.url()));
        return route.fulfill({ status: 200, contentType: 'application/json', body: '{}' });
      });
    },
  });
  await w.page.addScriptTag({ content: bundle });
  const host = `${w.desktop.origin}/ingest`;
  await w.page.evaluate(([key, h]) => (window as unknown as { VrixAnalytics: { setUp(k: string, h: string): Promise<void> } }).VrixAnalytics.setUp(key!, h!), [KEY, host]);
  await w.page.evaluate((jwt) => {
    const a = (window as unknown as { VrixAnalytics: { trackEvent(n: string, p: Record<string, unknown>): void } }).VrixAnalytics;
    a.trackEvent('notes.export_failed', { format: 'pdf', reason: `error Bearer abc.def ${jwt}`, prompt: 'private' });
    setTimeout(() => {
      throw new Error('refresh failed with token=zzz and sk-abcdefghijklmnop');
    }, 0);
  }, JWT);
  await expect.poll(() => sent.map((e) => e.event).sort(), { timeout: 20_000 }).toEqual(expect.arrayContaining(['$exception', 'notes.export_failed']));
  const product = sent.find((e) => e.event === 'notes.export_failed')!;
  expect(product.properties).toMatchObject({ format: 'pdf', reason: 'error Bearer [REDACTED] [REDACTED_JWT]', environment: 'production', release: '1.3.4' });
  expect(product.properties).not.toHaveProperty('prompt');
  const exception = sent.find((e) => e.event === '$exception')!;
  expect(exception.properties).toMatchObject({ environment: 'production', release: '1.3.4' });
  const everything = JSON.stringify(sent);
  for (const secret of ['abc.def', JWT, 'zzz', 'sk-abcdefghijklmnop']) expect(everything).not.toContain(secret);
  expect(everything).toContain('token=[REDACTED] and [REDACTED_API_KEY]');
  // Only data went to and came from the host: no script, no recorder, no toolbar.
  expect(asked.length).toBeGreaterThan(0);
  expect(asked.filter((type) => type !== 'fetch' && type !== 'xhr')).toEqual([]);
});
