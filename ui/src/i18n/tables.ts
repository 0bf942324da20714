// The text tables a page holds: French from the start (part of the entry script), every other
// language once its own file has loaded. A loaded table stays for the life of the page.
import fr from './locales/fr.json';
import { FALLBACK_LANGUAGE, isSupportedLanguage } from './languages';
import { logger } from '../lib/logger';

export type TextTable = { readonly [name: string]: string | TextTable };

// One loader per language shipped as its own file. `attempt` counts the loads of that language
// that failed before; a retry asks for a fresh copy of the file instead of a cached failure.
export type LanguageLoader = (attempt: number) => Promise<unknown>;

// A module whose load failed may stay failed under its address for the life of the page, so a
// retry asks for the built file again under a fresh address (the query does not change the file).
function fresh(code: string, attempt: number, first: () => Promise<unknown>): Promise<unknown> {
  if (attempt === 0 || !import.meta.env.PROD) return first();
  // The built table sits beside this script (the bundler must not take the address for an asset).
  const here = import.meta.url;
  return import(/* @vite-ignore */ new URL(`./locale-${code}.js?attempt=${attempt}`, here).href);
}

export const languageLoaders: Partial<Record<string, LanguageLoader>> = {
  en: (attempt) => fresh('en', attempt, () => import('./locales/en.json')),
  es: (attempt) => fresh('es', attempt, () => import('./locales/es.json')),
  de: (attempt) => fresh('de', attempt, () => import('./locales/de.json')),
  it: (attempt) => fresh('it', attempt, () => import('./locales/it.json')),
  pt: (attempt) => fresh('pt', attempt, () => import('./locales/pt.json')),
  ja: (attempt) => fresh('ja', attempt, () => import('./locales/ja.json')),
  is: (attempt) => fresh('is', attempt, () => import('./locales/is.json')),
  zh: (attempt) => fresh('zh', attempt, () => import('./locales/zh.json')),
  hi: (attempt) => fresh('hi', attempt, () => import('./locales/hi.json')),
  fa: (attempt) => fresh('fa', attempt, () => import('./locales/fa.json')),
  ar: (attempt) => fresh('ar', attempt, () => import('./locales/ar.json')),
};

const tables = new Map<string, TextTable>([[FALLBACK_LANGUAGE, fr as TextTable]]);
const pending = new Map<string, Promise<boolean>>();
const failures = new Map<string, number>();

// Components re-render when a table arrives.
let version = 0;
const listeners = new Set<() => void>();

export function subscribeTables(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export function tablesVersion(): number {
  return version;
}

export function isLanguageLoaded(code: string): boolean {
  return tables.has(code);
}

function isTable(value: unknown): value is TextTable {
  return !!value && typeof value === 'object' && !Array.isArray(value);
}

function tableOf(module: unknown): TextTable {
  const table = isTable(module) && 'default' in module ? (module as { default: unknown }).default : module;
  if (!isTable(table)) throw new Error('the language file holds no table of texts');
  return table;
}

async function load(code: string): Promise<boolean> {
  const loader = languageLoaders[code];
  const attempt = failures.get(code) ?? 0;
  try {
    if (!loader) throw new Error('no file for this language');
    tables.set(code, tableOf(await loader(attempt)));
    failures.delete(code);
    version++;
    for (const listener of [...listeners]) listener();
    return true;
  } catch (e) {
    failures.set(code, attempt + 1);
    logger.error(`[i18n] Failed to load the "${code}" texts; showing French until a later try succeeds:`, { error: e });
    return false;
  }
}

// Settles true once the language's table is there (at once for French or a table already loaded),
// false when it could not be loaded or the code is not one of ours. Never rejects. Calls made
// while a load is under way share it; after a failure the next call loads again.
export function loadLanguage(code: string): Promise<boolean> {
  if (tables.has(code)) return Promise.resolve(true);
  if (!isSupportedLanguage(code)) return Promise.resolve(false);
  let running = pending.get(code);
  if (!running) {
    running = load(code).finally(() => pending.delete(code));
    pending.set(code, running);
  }
  return running;
}

function walk(table: TextTable | undefined, path: readonly string[]): string | undefined {
  let at: unknown = table;
  for (const part of path) {
    if (!isTable(at) || !Object.hasOwn(at, part)) return undefined;
    at = (at as Record<string, unknown>)[part];
  }
  return typeof at === 'string' ? at : undefined;
}

// The text of section and key (a dotted key walks nested groups) in `language`, else in French,
// else the caller's fallback, else the key itself. Only a table's own entries count.
export function lookupText(language: string, section: string, key: string, fallback?: string): string {
  try {
    const path = [section, ...key.split('.')];
    const table = tables.get(language) ?? tables.get(FALLBACK_LANGUAGE);
    const text = walk(table, path) ?? (language !== FALLBACK_LANGUAGE ? walk(tables.get(FALLBACK_LANGUAGE), path) : undefined);
    if (text !== undefined) return text;
  } catch {
    // A malformed section or key answers like a missing one.
  }
  return fallback ?? key;
}

// Test support: forget every table but French, and any load or failure in progress.
export function resetLoadedLanguages(): void {
  for (const code of [...tables.keys()]) if (code !== FALLBACK_LANGUAGE) tables.delete(code);
  pending.clear();
  failures.clear();
  version++;
}
