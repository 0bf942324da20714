import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import react from '@vitejs/plugin-react';
import type { Plugin } from 'vite';
import { defineConfig } from 'vitest/config';

const require = createRequire(import.meta.url);

// The handwriting font and its licence, served from /fonts/ beside the assets.
function handwritingFont(): Plugin {
  const pkg = dirname(require.resolve('@expo-google-fonts/gochi-hand/package.json'));
  return {
    name: 'vrix-handwriting-font',
    apply: 'build',
    generateBundle() {
      this.emitFile({
        type: 'asset',
        fileName: 'fonts/GochiHand-Regular.ttf',
        source: readFileSync(join(pkg, '400Regular', 'GochiHand_400Regular.ttf')),
      });
      this.emitFile({ type: 'asset', fileName: 'fonts/OFL.txt', source: readFileSync(join(pkg, 'LICENSE_FONT')) });
    },
  };
}

export default defineConfig({
  plugins: [react(), handwritingFont()],
  base: '/',
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    target: 'es2022',
    // Pages are served from the executable; source maps would only add weight.
    sourcemap: false,
    // Audio worklet modules are loaded by URL: they stay files of the page's origin (no data: or
    // blob: scripts for the content-security policy to allow).
    assetsInlineLimit: (file: string) => (file.endsWith('.worklet.js') ? false : undefined),
    rollupOptions: {
      output: {
        // Each language table keeps a fixed name beside the entry script, so that a load that failed
        // can ask for the file again under a fresh address (see src/i18n/tables.ts).
        chunkFileNames: (chunk) =>
          chunk.facadeModuleId && /\/src\/i18n\/locales\/[a-z]+\.json$/.test(chunk.facadeModuleId)
            ? 'assets/locale-[name].js'
            : 'assets/[name]-[hash].js',
      },
    },
  },
  server: { port: 5173, strictPort: true },
  test: {
    projects: [
      {
        extends: true,
        // Bridge, stores and components in a simulated page: fast, no browser.
        test: { name: 'unit', include: ['tests/unit/**/*.test.{ts,tsx}'], environment: 'happy-dom' },
      },
      {
        extends: true,
        // The built pages in headless Chromium.
        test: {
          name: 'pages',
          include: ['tests/pages/**/*.test.ts'],
          environment: 'node',
          globalSetup: ['tests/support/global_setup.ts'],
          testTimeout: 60000,
          hookTimeout: 120000,
        },
      },
    ],
  },
});
