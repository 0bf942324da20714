import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeTransport } from '../../src/bridge/fake_transport';
import { installTransport } from '../../src/bridge/transport';
import { settingsStore, defaultSettings } from '../../src/stores/settings';
import {
  DARK_THEME,
  defaultThemeFields,
  LIGHT_THEME,
  pageSourceId,
  THEME_KEY,
  themeAlphas,
  themeFieldsFrom,
  themeStore,
  withAlpha,
  type ThemeColors,
} from '../../src/stores/theme';

const root = document.documentElement;
const css = (name: string) => root.style.getPropertyValue(name);
const state = () => themeStore.getState();
let fake: FakeTransport;
const syncs = () => fake.emitted.filter((e) => e.event === 'theme-sync').map((e) => e.payload as Record<string, unknown>);

beforeEach(() => {
  vi.useFakeTimers();
  localStorage.clear();
  root.removeAttribute('style');
  root.className = '';
  settingsStore.setState(defaultSettings());
  themeStore.setState(defaultThemeFields());
  fake = new FakeTransport();
  installTransport(fake);
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const colors = (c: Partial<ThemeColors>): Partial<ThemeColors> => c;

describe('alphas and colours', () => {
  it.each([
    [40, false, 0.44, 0.49],
    [40, true, 0.55, 0.6],
    [0, false, 0.1, 0.15],
    [100, false, 0.95, 1],
    [100, true, 0.55, 0.6],
  ])('opacity %i with blur %s: border %f, card %f', (o, blur, border, card) => {
    expect(themeAlphas(o, blur)).toEqual({ border, card });
  });

  it.each([
    ['#abc', 'rgba(170, 187, 204, 0.5)'],
    ['#aabbcc', 'rgba(170, 187, 204, 0.5)'],
    ['#aabbccdd', 'rgba(170, 187, 204, 0.5)'],
    ['rgb(1, 2, 3)', 'rgba(1, 2, 3, 0.5)'],
    ['rgba(1,2,3,0.9)', 'rgba(1, 2, 3, 0.5)'],
    ['red', 'red'],
    ['#zz', '#zz'],
  ])('%s at alpha 0.5 is %s', (input, output) => {
    expect(withAlpha(input, 0.5)).toBe(output);
  });
});

describe('applyThemeToDOM', () => {
  it('waits 50 ms, then styles the root for a built-in theme, and broadcasts at once', () => {
    themeStore.setState({ backgroundOpacity: 40 });
    root.style.setProperty('--theme-text', 'red');
    root.classList.add('theme-custom-1-a', 'keep');
    state().applyThemeToDOM();
    expect(syncs()).toHaveLength(1);
    expect(root.getAttribute('data-background-opacity')).toBeNull();
    vi.advanceTimersByTime(49);
    expect(root.getAttribute('data-background-opacity')).toBeNull();
    vi.advanceTimersByTime(1);
    expect(root.getAttribute('data-background-opacity')).toBe('40');
    expect([...root.classList].sort()).toEqual(['keep', 'theme-light']);
    expect(css('--theme-text')).toBe('');
    expect(css('--theme-card')).toBe('rgba(245, 245, 245, 0.49)');
    expect(css('--theme-border')).toBe('rgba(245, 245, 245, 0.44)');
    expect(root.style.getPropertyPriority('--theme-card')).toBe('important');
    expect([css('--theme-backdrop-blur'), css('--theme-backdrop-filter')]).toEqual(['0px', 'none']);
    expect([css('--interface-opacity'), css('--interface-opacity-percent')]).toEqual(['0.9', '90']);
  });

  it('styles a custom theme: alphas on primary, surface, border and card; the rest as given; fallbacks', () => {
    settingsStore.setState({ interfaceOpacity: 0.456 });
    const id = state().createCustomTheme({ name: 'Mine', colors: colors({ primary: '#abc', card: '#010203', text: '#123456', border: '' }) });
    themeStore.setState({ backgroundBlurEnabled: true });
    state().setTheme(id);
    vi.advanceTimersByTime(50);
    expect(root.classList.contains(`theme-${id}`)).toBe(true);
    expect(css('--theme-primary')).toBe('rgba(170, 187, 204, 0.55)');
    expect(css('--theme-card')).toBe('rgba(1, 2, 3, 0.6)');
    expect(css('--theme-text')).toBe('#123456');
    expect(css('--theme-border')).toBe('');
    expect(css('--theme-background-solid')).toBe('#000000');
    expect([css('--theme-backdrop-blur'), css('--theme-backdrop-filter')]).toEqual(['24px', 'blur(24px)']);
    expect([css('--interface-opacity'), css('--interface-opacity-percent')]).toEqual(['0.456', '46']);

    themeStore.setState({ currentTheme: { id: 'custom-light-1', name: 'L', colors: state().currentTheme.colors } });
    state().applyThemeToDOM(true);
    vi.advanceTimersByTime(50);
    expect(css('--theme-background-solid')).toBe('#f8f9fa');
  });

  it('applies hex colours only: names, functions and hostile texts never reach the page', () => {
    const id = state().createCustomTheme({
      name: 'x',
      colors: colors({ text: 'red; } body { display: none', accent: '#00f', card: 'rgb(1, 2, 3)', info: 'blue', success: '#12345678' }),
    });
    state().setTheme(id);
    vi.advanceTimersByTime(50);
    expect([css('--theme-text'), css('--theme-card'), css('--theme-info')]).toEqual(['', '', '']);
    expect([css('--theme-accent'), css('--theme-success')]).toEqual(['#00f', '#12345678']);
    expect(document.querySelectorAll('style')).toHaveLength(0);
  });

  it('a preview paints and sends the tried colours without storing them; ending it sends the own theme again', async () => {
    const before = state().currentTheme;
    const trial = { id: 'custom-preview-light', name: 'Light', colors: { ...before.colors, background: '#123456' } };
    state().previewTheme(trial);
    vi.advanceTimersByTime(50);
    expect(css('--theme-background')).toBe('#123456');
    expect(state().currentTheme).toEqual(before);
    expect(localStorage.getItem(THEME_KEY) ?? '').not.toContain('#123456');
    state().previewTheme(null);
    vi.advanceTimersByTime(50);
    expect(css('--theme-background')).toBe('');
    await vi.waitFor(() => expect(syncs().map((p) => (p.currentTheme as { id: string }).id)).toEqual(['custom-preview-light', before.id]));
  });
});

describe('theme operations', () => {
  it('setMode selects the built-in themes, the system one, and custom ones', () => {
    state().setMode('dark');
    expect([state().currentMode, state().currentTheme.id]).toEqual(['dark', 'dark']);
    state().setMode('custom'); // no custom theme: nothing to select
    expect([state().currentMode, state().currentTheme.id]).toEqual(['dark', 'dark']);
    const a = state().createCustomTheme({ name: 'A', colors: {} });
    const b = state().createCustomTheme({ name: 'B', colors: {} });
    state().setMode('custom');
    expect([state().currentMode, state().currentTheme.id]).toEqual(['custom', b]);
    state().setTheme(a);
    state().setMode('custom');
    expect(state().currentTheme.id).toBe(a);
    vi.stubGlobal('matchMedia', (q: string) => ({ matches: q.includes('dark') }));
    state().setMode('system');
    expect([state().currentMode, state().currentTheme]).toEqual(['system', DARK_THEME]);
    state().setTheme('nope');
    expect(state().currentMode).toBe('system');
    vi.unstubAllGlobals();
  });

  it('deleting the current custom theme goes to the dark theme first', () => {
    const id = state().createCustomTheme({ name: 'A', colors: {} });
    state().setTheme(id);
    fake.emitted.length = 0;
    state().deleteCustomTheme(id);
    expect([state().currentMode, state().currentTheme.id, state().customThemes]).toEqual(['dark', 'dark', []]);
    const last = syncs().at(-1)!;
    expect([last.currentMode, last.customThemes]).toEqual(['dark', []]);
  });

  it('updates a custom theme in the list and, when current, the current copy', () => {
    const id = state().createCustomTheme({ name: 'A', colors: colors({ text: '#f00' }) });
    state().updateCustomTheme(id, { name: 'B' });
    expect(state().customThemes[0]!.name).toBe('B');
    state().setTheme(id);
    state().updateCustomTheme(id, { colors: { ...state().currentTheme.colors, text: '#00f' } });
    expect(state().currentTheme.colors.text).toBe('#00f');
    vi.advanceTimersByTime(50);
    expect(css('--theme-text')).toBe('#00f');
  });

  it('duplicating a built-in theme fills its empty colours from the style sheet', () => {
    const sheet = document.createElement('style');
    sheet.textContent = '.theme-dark { --theme-primary: #8d51ff; --theme-text: #fff; }';
    document.head.append(sheet);
    root.className = 'theme-light other';
    const id = state().duplicateTheme('dark', 'My dark')!;
    sheet.remove();
    const copy = state().getThemeById(id)!;
    expect([copy.name, copy.colors.primary, copy.colors.text, copy.colors.backgroundSolid]).toEqual(['My dark', '#8d51ff', '#fff', '#040404']);
    expect(root.className).toBe('theme-light other');
    expect(state().getAllThemes().map((t) => t.id)).toEqual(['light', 'dark', id]);
    expect(state().duplicateTheme('missing', 'x')).toBeNull();
  });

  it('clamps the background opacity and sets the attribute at once', () => {
    state().setBackgroundOpacity(140);
    expect(root.getAttribute('data-background-opacity')).toBe('100');
    state().setBackgroundOpacity(-3);
    expect(state().backgroundOpacity).toBe(0);
  });

  it('persists {state: the five fields, version: 0} after every change', () => {
    state().setBackgroundBlurEnabled(true);
    expect(JSON.parse(localStorage.getItem(THEME_KEY)!)).toEqual({
      state: { currentMode: 'light', currentTheme: LIGHT_THEME, backgroundOpacity: 100, backgroundBlurEnabled: true, customThemes: [] },
      version: 0,
    });
  });

  it('numbers its broadcasts from this page in sequence', () => {
    state().setMode('dark');
    state().setBackgroundOpacity(50);
    const [first, second] = syncs();
    expect([first!.sourceId, second!.sourceId]).toEqual([pageSourceId, pageSourceId]);
    expect(second!.sequence).toBe((first!.sequence as number) + 1);
  });
});

describe('stored and received theme records', () => {
  const base = defaultThemeFields();
  it.each([
    ['a stored built-in theme becomes today\'s definition', { currentTheme: { id: 'dark', name: 'Old', colors: { backgroundSolid: '#111' } } }, { currentTheme: DARK_THEME }],
    ['fields of the wrong kind keep their value', { currentMode: 'neon', backgroundOpacity: '40', backgroundBlurEnabled: 'yes', customThemes: {} }, {}],
    ['themes without id or colours are dropped', { customThemes: [{ id: 'custom-1', colors: {} }, { name: 'x' }, { id: 'y', colors: [] }] }, {
      customThemes: [{ id: 'custom-1', name: 'custom-1', colors: themeFieldsFrom({ customThemes: [{ id: 'c', colors: {} }] }, base).customThemes[0]!.colors }],
    }],
    ['not a record at all', 'garbage', {}],
  ])('%s', (_name, record, expected) => {
    expect(themeFieldsFrom(record, base)).toEqual({ ...base, ...expected });
  });

  it('a stored theme with missing or malformed colours loads with the defaults for those colours', () => {
    const stored = { customThemes: [{ id: 'custom-1', name: 'Mine', colors: { background: '#101010', text: 'url(x)', card: 42, primary: '#12' } }] };
    const [mine] = themeFieldsFrom(stored, base).customThemes;
    expect([mine!.colors.background, mine!.colors.text, mine!.colors.card, mine!.colors.primary, mine!.colors.accent]).toEqual(['#101010', '', '', '', '']);
    expect(mine!.colors.interfaceOpacity).toBe(90);
  });

  it('applies a sync from another page once, in order, without broadcasting it again', () => {
    const other = { currentMode: 'dark', currentTheme: DARK_THEME, customThemes: [], sourceId: 'other', sequence: 4 };
    expect(state().receiveThemeSync(other)).toBe(true);
    expect([state().currentMode, state().backgroundOpacity, state().backgroundBlurEnabled]).toEqual(['dark', 20, false]);
    expect(state().receiveThemeSync({ ...other, sequence: 3, currentMode: 'light' })).toBe(false);
    expect(state().receiveThemeSync({ ...other, sequence: 5, sourceId: pageSourceId })).toBe(false);
    expect(state().receiveThemeSync({ ...other, sequence: 6, currentTheme: { name: 'no id' } })).toBe(false);
    expect(state().receiveThemeSync(null)).toBe(false);
    expect(state().currentMode).toBe('dark');
    expect(syncs()).toEqual([]);
    vi.advanceTimersByTime(50);
    expect(root.classList.contains('theme-dark')).toBe(true);
    expect(JSON.parse(localStorage.getItem(THEME_KEY)!).state.currentMode).toBe('dark');
  });
});
