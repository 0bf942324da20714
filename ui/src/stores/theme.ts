// Each window's theme: mode, current theme, custom themes, background opacity and blur. Kept under
// "vrix-theme-storage" and shared with the other windows through the page event "theme-sync",
// ordered per sending page by a sequence number.
import { useStore } from 'zustand';
import { createJSONStorage, persist } from 'zustand/middleware';
import { createStore } from 'zustand/vanilla';
import { emit } from '../bridge/transport';
import { settingsStore } from './settings';
import { logger, logFailure } from '../lib/logger';

export const THEME_KEY = 'vrix-theme-storage';
export const THEME_SYNC_EVENT = 'theme-sync';

export const COLOR_KEYS = [
  'primary',
  'secondary',
  'accent',
  'background',
  'backgroundSolid',
  'surface',
  'card',
  'text',
  'textSecondary',
  'textMuted',
  'success',
  'warning',
  'error',
  'info',
  'border',
  'divider',
  'overlay',
] as const;
export type ColorKey = (typeof COLOR_KEYS)[number];

// Colour texts ("" lets the style sheet's value apply) and the interface opacity of the theme.
export type ThemeColors = Record<ColorKey, string> & { interfaceOpacity: number };

export interface Theme {
  id: string;
  name: string;
  isDefault?: boolean;
  colors: ThemeColors;
}

export type ThemeMode = 'light' | 'dark' | 'system' | 'custom';

function builtIn(id: 'light' | 'dark', name: string, backgroundSolid: string): Theme {
  const colors = Object.fromEntries(COLOR_KEYS.map((k) => [k, ''])) as Record<ColorKey, string>;
  return { id, name, isDefault: true, colors: { ...colors, backgroundSolid, interfaceOpacity: 90 } };
}

export const LIGHT_THEME: Theme = builtIn('light', 'Light', '#F5F5F5');
export const DARK_THEME: Theme = builtIn('dark', 'Dark', '#040404');
const BUILT_IN: readonly Theme[] = [LIGHT_THEME, DARK_THEME];

export const isBuiltIn = (id: string) => id === LIGHT_THEME.id || id === DARK_THEME.id;

export interface ThemeFields {
  currentMode: ThemeMode;
  currentTheme: Theme;
  backgroundOpacity: number;
  backgroundBlurEnabled: boolean;
  customThemes: Theme[];
}

export function defaultThemeFields(): ThemeFields {
  return { currentMode: 'light', currentTheme: LIGHT_THEME, backgroundOpacity: 100, backgroundBlurEnabled: false, customThemes: [] };
}

// The only colour texts a theme applies: "#" and 3 to 8 hexadecimal digits. Anything else (a colour
// name, a function, text meant to break out of the property) is refused where it is typed and, from
// storage or another window, read as unset, so that the style sheet's colour applies.
const HEX_COLOR = /^#[0-9a-fA-F]{3,8}$/;
export const isHexColor = (value: unknown): value is string => typeof value === 'string' && HEX_COLOR.test(value);

// A theme as it may arrive from storage or another window: it needs an id and a colour record.
export function asTheme(value: unknown): Theme | null {
  if (!value || typeof value !== 'object') return null;
  const t = value as Partial<Theme>;
  if (typeof t.id !== 'string' || !t.id || !t.colors || typeof t.colors !== 'object' || Array.isArray(t.colors)) return null;
  const colors = {} as Record<string, unknown>;
  for (const key of COLOR_KEYS) {
    const c = (t.colors as Record<string, unknown>)[key];
    colors[key] = isHexColor(c) ? c : '';
  }
  const opacity = (t.colors as Record<string, unknown>).interfaceOpacity;
  colors.interfaceOpacity = typeof opacity === 'number' && Number.isFinite(opacity) ? opacity : 90;
  const theme: Theme = { id: t.id, name: typeof t.name === 'string' ? t.name : t.id, colors: colors as ThemeColors };
  if (t.isDefault === true) theme.isDefault = true;
  return theme;
}

const MODES: readonly string[] = ['light', 'dark', 'system', 'custom'];

// Lays a stored or received record over `base`: fields of the wrong kind keep the base value, and a
// built-in current theme is always today's definition.
export function themeFieldsFrom(record: unknown, base: ThemeFields): ThemeFields {
  const out = { ...base };
  if (!record || typeof record !== 'object') return out;
  const r = record as Record<string, unknown>;
  if (typeof r.currentMode === 'string' && MODES.includes(r.currentMode)) out.currentMode = r.currentMode as ThemeMode;
  const theme = asTheme(r.currentTheme);
  if (theme) out.currentTheme = isBuiltIn(theme.id) ? (theme.id === 'dark' ? DARK_THEME : LIGHT_THEME) : theme;
  if (typeof r.backgroundOpacity === 'number' && Number.isFinite(r.backgroundOpacity))
    out.backgroundOpacity = Math.min(100, Math.max(0, r.backgroundOpacity));
  if (typeof r.backgroundBlurEnabled === 'boolean') out.backgroundBlurEnabled = r.backgroundBlurEnabled;
  if (Array.isArray(r.customThemes)) out.customThemes = r.customThemes.map(asTheme).filter((t): t is Theme => t !== null);
  return out;
}

// ---- colours --------------------------------------------------------------------------------------

const round = (n: number) => Math.round(n * 1000) / 1000;

// The colour with a new alpha: rgb()/rgba() keep their first three numbers, "#rgb" and "#rrggbb…"
// become rgba(); any other text is returned unchanged.
export function withAlpha(color: string, alpha: number): string {
  const a = round(alpha);
  const rgb = /^\s*rgba?\(\s*([^,\s)]+)\s*[,\s]\s*([^,\s)]+)\s*[,\s]\s*([^,\s)/]+)/i.exec(color);
  if (rgb) return `rgba(${rgb[1]}, ${rgb[2]}, ${rgb[3]}, ${a})`;
  if (color.startsWith('#')) {
    let hex = color.slice(1);
    if (hex.length === 3) hex = [...hex].map((c) => c + c).join('');
    const [r, g, b] = [0, 2, 4].map((i) => parseInt(hex.slice(i, i + 2), 16));
    if ([r, g, b].every((n) => Number.isFinite(n))) return `rgba(${r}, ${g}, ${b}, ${a})`;
  }
  return color;
}

const kebab = (key: string) => key.replace(/[A-Z]/g, (c) => `-${c.toLowerCase()}`);

export interface ThemeAlphas {
  border: number;
  card: number;
}

export function themeAlphas(backgroundOpacity: number, blur: boolean): ThemeAlphas {
  const border = blur ? 0.55 : 0.1 + (backgroundOpacity / 100) * 0.85;
  return { border: round(border), card: round(Math.min(1, border + 0.05)) };
}

const BUILT_IN_INLINE = [
  'secondary',
  'accent',
  'background',
  'background-solid',
  'text',
  'text-secondary',
  'text-muted',
  'success',
  'warning',
  'error',
  'info',
  'divider',
  'overlay',
].map((v) => `--theme-${v}`);

function swapThemeClass(root: HTMLElement, id: string): void {
  for (const cls of [...root.classList]) if (cls.startsWith('theme-custom-') || cls === 'theme-light' || cls === 'theme-dark') root.classList.remove(cls);
  root.classList.add(`theme-${id}`);
}

function interfaceOpacity(): number {
  const o = settingsStore.getState().interfaceOpacity;
  return typeof o === 'number' && o ? o : 0.9;
}

// ---- the store ------------------------------------------------------------------------------------

export const THEME_APPLY_DELAY_MS = 50;

export interface ThemeActions {
  setMode(mode: ThemeMode): void;
  setTheme(id: string): void;
  setBackgroundOpacity(value: number): void;
  setBackgroundBlurEnabled(enabled: boolean): void;
  createCustomTheme(theme: { name: string; colors: Partial<ThemeColors> }): string;
  updateCustomTheme(id: string, changes: Partial<Omit<Theme, 'id'>>): void;
  deleteCustomTheme(id: string): void;
  duplicateTheme(id: string, name: string): string | null;
  getThemeById(id: string): Theme | undefined;
  getAllThemes(): Theme[];
  applySystemTheme(): void;
  applyThemeToDOM(skipBroadcast?: boolean): void;
  broadcastThemeSync(): void;
  // Paints `theme` in this page and sends it to the others as their current theme, leaving this
  // page's state as it is; null ends the trial and sends every page this page's own theme again.
  previewTheme(theme: Theme | null): void;
  // A theme's colours with the empty ones filled from the style sheet (built-in themes leave most
  // colours to their class there).
  resolvedColors(id: string): ThemeColors | null;
  // A "theme-sync" from another page: adopts its state unless it is our own or out of order.
  receiveThemeSync(payload: unknown): boolean;
}

export type ThemeState = ThemeFields & ThemeActions;

// Fixed when the page loads: tells this page's broadcasts from the others'.
export const pageSourceId = Math.random().toString(36).slice(2, 12);

function newCustomId(): string {
  return `custom-${Date.now()}-${Math.random().toString(36).slice(2, 9)}`;
}

function prefersDark(): boolean {
  try {
    return globalThis.matchMedia?.('(prefers-color-scheme: dark)').matches ?? false;
  } catch {
    return false;
  }
}

function fullColors(colors: Partial<ThemeColors> | undefined): ThemeColors {
  return asTheme({ id: 'x', colors: colors ?? {} })!.colors;
}

export const themeStore = createStore<ThemeState>()(
  persist(
    (set, get) => {
      let sequence = 0;
      const lastSeen = new Map<string, number>();
      let pending: ReturnType<typeof setTimeout> | undefined;
      // The colours the theme editor is trying out: painted instead of the current theme, never stored.
      let previewing: Theme | null = null;

      const apply = (skipBroadcast = false) => {
        const io = interfaceOpacity();
        clearTimeout(pending);
        pending = setTimeout(() => {
          pending = undefined;
          const root = document.documentElement;
          const { backgroundBlurEnabled: blur } = get();
          const theme = previewing ?? get().currentTheme;
          const o = typeof get().backgroundOpacity === 'number' ? get().backgroundOpacity : 20;
          const style = root.style;
          root.setAttribute('data-background-opacity', String(o));
          style.setProperty('--theme-backdrop-blur', `${blur ? 24 : 0}px`);
          style.setProperty('--theme-backdrop-filter', blur ? 'blur(24px)' : 'none');
          const alpha = themeAlphas(o, blur);
          swapThemeClass(root, theme.id);
          if (isBuiltIn(theme.id)) {
            for (const v of BUILT_IN_INLINE) style.removeProperty(v);
            style.setProperty('--theme-card', withAlpha(theme.colors.backgroundSolid, alpha.card), 'important');
            style.setProperty('--theme-border', withAlpha(theme.colors.backgroundSolid, alpha.border), 'important');
          } else {
            for (const key of COLOR_KEYS) {
              const value = theme.colors[key];
              const name = `--theme-${kebab(key)}`;
              if (!isHexColor(value)) {
                style.removeProperty(name);
                continue;
              }
              if (key === 'primary' || key === 'surface' || key === 'border') style.setProperty(name, withAlpha(value, alpha.border), 'important');
              else if (key === 'card') style.setProperty(name, withAlpha(value, alpha.card), 'important');
              else style.setProperty(name, value);
            }
            if (!theme.colors.backgroundSolid)
              style.setProperty('--theme-background-solid', theme.id.includes('light') ? '#f8f9fa' : '#000000');
          }
          style.setProperty('--interface-opacity', String(io));
          style.setProperty('--interface-opacity-percent', String(Math.round(io * 100)));
        }, THEME_APPLY_DELAY_MS);
        if (!skipBroadcast) get().broadcastThemeSync();
      };

      // One "theme-sync" with this page's state and `currentTheme` as the theme to show.
      const send = (currentTheme: Theme) => {
        const { currentMode, backgroundOpacity, backgroundBlurEnabled, customThemes } = get();
        sequence += 1;
        void emit(THEME_SYNC_EVENT, {
          currentTheme,
          currentMode,
          backgroundOpacity,
          backgroundBlurEnabled,
          customThemes,
          sourceId: pageSourceId,
          sequence,
        }).catch(logFailure('❌ theme-sync could not be sent: the other windows keep their theme', 'warn'));
      };

      const select = (mode: ThemeMode, theme: Theme) => {
        set({ currentMode: mode, currentTheme: theme });
        apply();
      };

      const find = (id: string) => BUILT_IN.find((t) => t.id === id) ?? get().customThemes.find((t) => t.id === id);

      return {
        ...defaultThemeFields(),

        setMode: (mode) => {
          if (mode === 'system') return get().applySystemTheme();
          if (mode === 'light') return select('light', LIGHT_THEME);
          if (mode === 'dark') return select('dark', DARK_THEME);
          const current = get().currentTheme;
          if (!isBuiltIn(current.id) && get().customThemes.some((t) => t.id === current.id)) return select('custom', current);
          const last = get().customThemes.at(-1);
          if (last) return select('custom', last);
          apply();
        },

        setTheme: (id) => {
          if (id === LIGHT_THEME.id) return select('light', LIGHT_THEME);
          if (id === DARK_THEME.id) return select('dark', DARK_THEME);
          const custom = get().customThemes.find((t) => t.id === id);
          if (custom) select('custom', custom);
        },

        setBackgroundOpacity: (value) => {
          const o = Math.min(100, Math.max(0, Number.isFinite(value) ? value : 0));
          set({ backgroundOpacity: o });
          document.documentElement.setAttribute('data-background-opacity', String(o));
          apply();
        },

        setBackgroundBlurEnabled: (enabled) => {
          set({ backgroundBlurEnabled: enabled });
          apply();
        },

        createCustomTheme: ({ name, colors }) => {
          const id = newCustomId();
          set({ customThemes: [...get().customThemes, { id, name, colors: fullColors(colors) }] });
          get().broadcastThemeSync();
          return id;
        },

        updateCustomTheme: (id, changes) => {
          const merge = (t: Theme): Theme => ({
            ...t,
            ...(changes.name !== undefined ? { name: changes.name } : {}),
            colors: changes.colors ? { ...t.colors, ...changes.colors } : t.colors,
          });
          const customThemes = get().customThemes.map((t) => (t.id === id ? merge(t) : t));
          const isCurrent = get().currentTheme.id === id;
          set(isCurrent ? { customThemes, currentTheme: merge(get().currentTheme) } : { customThemes });
          if (isCurrent) apply();
          else get().broadcastThemeSync();
        },

        deleteCustomTheme: (id) => {
          if (get().currentTheme.id === id) select('dark', DARK_THEME);
          set({ customThemes: get().customThemes.filter((t) => t.id !== id) });
          get().broadcastThemeSync();
        },

        duplicateTheme: (id, name) => {
          const colors = get().resolvedColors(id);
          return colors ? get().createCustomTheme({ name, colors }) : null;
        },

        resolvedColors: (id) => {
          const source = find(id);
          if (!source) return null;
          const colors = { ...source.colors };
          if (isBuiltIn(id)) {
            // Empty colours of a built-in theme come from its class in the style sheet. The inline
            // values of the theme shown now would hide the class's: they are set aside meanwhile.
            const root = document.documentElement;
            const classes = root.className;
            const inline = root.getAttribute('style');
            root.removeAttribute('style');
            root.className = `theme-${id}`;
            const sheet = getComputedStyle(root);
            for (const key of COLOR_KEYS) if (!colors[key]) colors[key] = sheet.getPropertyValue(`--theme-${kebab(key)}`).trim();
            root.className = classes;
            if (inline !== null) root.setAttribute('style', inline);
          }
          return colors;
        },

        previewTheme: (theme) => {
          if (theme) {
            previewing = theme;
            apply(true);
            send(theme);
          } else if (previewing) {
            previewing = null;
            apply();
          }
        },

        getThemeById: (id) => find(id),
        getAllThemes: () => [...BUILT_IN, ...get().customThemes],

        applySystemTheme: () => select('system', prefersDark() ? DARK_THEME : LIGHT_THEME),

        applyThemeToDOM: (skipBroadcast = false) => apply(skipBroadcast),

        broadcastThemeSync: () => send(get().currentTheme),

        receiveThemeSync: (payload) => {
          if (!payload || typeof payload !== 'object') return false;
          const p = payload as Record<string, unknown>;
          if (typeof p.sourceId !== 'string' || p.sourceId === pageSourceId) return false;
          if (typeof p.sequence !== 'number' || !Number.isFinite(p.sequence)) return false;
          if (!asTheme(p.currentTheme)) return false;
          if (p.sequence <= (lastSeen.get(p.sourceId) ?? 0)) return false;
          lastSeen.set(p.sourceId, p.sequence);
          const base = { ...get(), backgroundOpacity: 20, backgroundBlurEnabled: false };
          const next = themeFieldsFrom(p, base);
          set({
            currentMode: next.currentMode,
            currentTheme: next.currentTheme,
            backgroundOpacity: next.backgroundOpacity,
            backgroundBlurEnabled: next.backgroundBlurEnabled,
            customThemes: next.customThemes,
          });
          apply(true);
          return true;
        },
      };
    },
    {
      name: THEME_KEY,
      version: 0,
      storage: createJSONStorage(() => localStorage),
      partialize: (s) => ({
        currentMode: s.currentMode,
        currentTheme: s.currentTheme,
        backgroundOpacity: s.backgroundOpacity,
        backgroundBlurEnabled: s.backgroundBlurEnabled,
        customThemes: s.customThemes,
      }),
      merge: (persisted, current) => ({ ...current, ...themeFieldsFrom(persisted, current) }),
      onRehydrateStorage: () => (_state, error) => {
        if (error) logger.error('Error loading theme:', { error });
      },
    },
  ),
);

export function useThemeStore<T>(selector: (state: ThemeState) => T): T {
  return useStore(themeStore, selector);
}
