/// <reference types="vite/client" />

interface ImportMetaEnv {
  // The analytics project key and ingestion host: build settings, never committed (README).
  readonly VITE_VRIX_ANALYTICS_KEY?: string;
  readonly VITE_VRIX_ANALYTICS_HOST?: string;
}

interface ImportMeta {
  readonly env: ImportMetaEnv;
}
