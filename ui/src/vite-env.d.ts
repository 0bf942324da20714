/// <reference types="vite/client" />

interface ImportMetaEnv {
  // The analytics project key and ingestion host: build settings, never committed (README).
  readonly VITE_VRIX_ANALYTICS_KEY?: string;
  readonly VITE_VRIX_ANALYTICS_HOST?: string;
  // The product website (its "/changelog" page) and the host of the permissions help video (README).
  readonly VITE_VRIX_WEBSITE_URL?: string;
  readonly VITE_VRIX_HELP_VIDEO_HOST?: string;
  // The issue tracker's new-issue page and the support mailbox of the Settings window's links (README).
  readonly VITE_VRIX_ISSUES_URL?: string;
  readonly VITE_VRIX_SUPPORT_EMAIL?: string;
}

interface ImportMeta {
  readonly env: ImportMetaEnv;
}
