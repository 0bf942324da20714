// @vitest-environment node
// The table checker run on the tree and on broken copies of the tables and of the key skeleton.
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterEach, describe, expect, it } from 'vitest';

const UI = join(import.meta.dirname, '..', '..');
const I18N = join(UI, 'src', 'i18n');
const read = (path: string) => readFileSync(path, 'utf8');

type Table = Record<string, Record<string, unknown>>;
const tables = (): { fr: Table; en: Table } => ({
  fr: JSON.parse(read(join(I18N, 'locales', 'fr.json'))),
  en: JSON.parse(read(join(I18N, 'locales', 'en.json'))),
});

const dirs: string[] = [];
afterEach(() => {
  for (const d of dirs.splice(0)) rmSync(d, { recursive: true, force: true });
});

// A stand-in translation of a table: every text changed, every placeholder kept.
function translated(table: Table, mark: string): Table {
  const visit = (node: unknown): unknown =>
    typeof node === 'string' ? `${mark} ${node}` : Object.fromEntries(Object.entries(node as object).map(([k, v]) => [k, visit(v)]));
  return visit(table) as Table;
}

function check(files: Record<string, unknown>, keys?: string, sameAsEnglish?: string): { status: number | null; output: string } {
  const dir = mkdtempSync(join(tmpdir(), 'vrix-locales-'));
  dirs.push(dir);
  for (const [name, table] of Object.entries(files)) writeFileSync(join(dir, name), typeof table === 'string' ? table : JSON.stringify(table));
  const args = [join(UI, 'scripts', 'check-locales.mjs'), '--locales', dir];
  if (keys !== undefined) {
    writeFileSync(join(dir, 'keys.txt'), keys);
    args.push('--keys', join(dir, 'keys.txt'));
  }
  // The tree's list of words shared with English, and the case's own lines after it.
  if (sameAsEnglish !== undefined) {
    writeFileSync(join(dir, 'same-as-english.txt'), read(join(I18N, 'same-as-english.txt')) + sameAsEnglish);
    args.push('--same-as-english', join(dir, 'same-as-english.txt'));
  }
  const run = spawnSync(process.execPath, args, { encoding: 'utf8' });
  return { status: run.status, output: run.stdout + run.stderr };
}

const declaredKeys = () => /const KEYS = (\d+);/.exec(read(join(UI, 'scripts', 'check-locales.mjs')))?.[1];

// Each case runs the check as its own process; a loaded machine can take seconds to start one.
describe('check-locales', { timeout: 60_000 }, () => {
  it('passes on the tables of the tree', () => {
    const run = spawnSync(process.execPath, [join(UI, 'scripts', 'check-locales.mjs')], { encoding: 'utf8' });
    expect(run.stderr).toBe('');
    expect(run.status).toBe(0);
  });

  it.each([
    ['a key removed', (t: { fr: Table; en: Table }) => void delete t.en.notes!.new_folder, 'en.json: notes.new_folder: missing'],
    ['a key added', (t: { fr: Table; en: Table }) => void (t.fr.help!.bonus = 'En plus'), 'fr.json: help.bonus: not a key of the skeleton'],
    ['a nested key added', (t: { fr: Table; en: Table }) => void ((t.en.settings!.mac_dock as Record<string, string>).size = 'Size'), 'en.json: settings.mac_dock.size: not a key of the skeleton'],
    ['a placeholder changed', (t: { fr: Table; en: Table }) => void (t.en.notes!.showing_of = 'Showing {count} of {total}'), 'en.json: notes.showing_of: placeholders [{count} {total}] differ from French [{shown} {total}]'],
    ['a double-brace placeholder made single', (t: { fr: Table; en: Table }) => void (t.en.update_prompt!.available_title = 'Vrix v{version} available'), 'en.json: update_prompt.available_title: placeholders'],
    ['an empty text', (t: { fr: Table; en: Table }) => void (t.fr.tabs!.account = ' '), 'fr.json: tabs.account: empty text'],
    ['a number instead of a text', (t: { fr: Table; en: Table }) => void (t.en.tabs!.account = 4), 'en.json: tabs.account: not a text'],
    ['a section missing', (t: { fr: Table; en: Table }) => void delete t.en.cursor_private, 'en.json: cursor_private: section missing'],
  ])('fails naming the key: %s', (_, breakIt, message) => {
    const t = tables();
    breakIt(t);
    const run = check({ 'fr.json': t.fr, 'en.json': t.en });
    expect(run.status).toBe(1);
    expect(run.output).toContain(message);
  });

  it('fails on a table that is not JSON, and on a missing French or English table', () => {
    const t = tables();
    const broken = check({ 'fr.json': t.fr, 'en.json': '{"auth_flow": ' });
    expect(broken.status).toBe(1);
    expect(broken.output).toContain('en.json: cannot be read as JSON');
    const alone = check({ 'fr.json': t.fr });
    expect(alone.output).toContain('en.json: table missing');
  });

  it('lets another language lack only the listed keys, never add one, and checks its placeholders', () => {
    const t = tables();
    const german = translated(t.en, 'DE');
    delete german.notes!.new_folder;
    delete german.common!.permissions_help_windows_title;
    expect(check({ 'fr.json': t.fr, 'en.json': t.en, 'de.json': german }).status).toBe(0);

    delete german.notes!.search_button;
    german.notes!.made_up = 'Erfunden';
    german.listen!.history_questions = '{n} Fragen';
    delete german.tabs;
    const run = check({ 'fr.json': t.fr, 'en.json': t.en, 'de.json': german });
    expect(run.status).toBe(1);
    expect(run.output).toContain('de.json: notes.search_button: missing');
    expect(run.output).toContain('de.json: notes.made_up: not a key of the skeleton');
    expect(run.output).toContain('de.json: listen.history_questions: placeholders [{n}] differ from French [{count}]');
    expect(run.output).toContain('de.json: tabs: section missing');
    expect(run.output).not.toContain('notes.new_folder');
  });

  // The mistakes a new language's table is most likely to bring, each named by the check.
  type Break = (de: Table, en: Table) => void;
  it.each<[string, Break, string]>([
    ['a dropped placeholder', (de) => void (de.notes!.showing_of = 'Zeige von'), 'de.json: notes.showing_of: placeholders [] differ from French [{shown} {total}]'],
    ['a double brace dropped', (de) => void (de.update_prompt!.available_title = 'Vrix v{version} verfügbar'), 'de.json: update_prompt.available_title: placeholders [{version}] differ'],
    ['a missing section', (de) => void delete de.help, 'de.json: help: section missing'],
    ['an untranslated copy of English', (de, en) => void (de.settings!.cancel = en.settings!.cancel), 'de.json: settings.cancel: same text as English ("Cancel")'],
    ['a nested text left in English', (de, en) => void ((de.listen!.context as Table[string]).title = (en.listen!.context as Table[string]).title), 'de.json: listen.context.title: same text as English'],
  ])('fails on another language with %s', (_, breakIt, message) => {
    const t = tables();
    const german = translated(t.en, 'DE');
    expect(check({ 'fr.json': t.fr, 'en.json': t.en, 'de.json': german }, undefined, '').status).toBe(0);
    breakIt(german, t.en);
    const run = check({ 'fr.json': t.fr, 'en.json': t.en, 'de.json': german }, undefined, '');
    expect(run.status).toBe(1);
    expect(run.output).toContain(message);
  });

  it('takes a whole table copied from English for untranslated, and lets a listed key stay the same word', () => {
    const t = tables();
    const copy = check({ 'fr.json': t.fr, 'en.json': t.en, 'it.json': structuredClone(t.en) }, undefined, '');
    expect(copy.status).toBe(1);
    expect(copy.output).toContain('it.json: settings.cancel: same text as English');
    expect(copy.output).toContain('it.json: tabs.settings: same text as English');
    // The tree lists these for Italian, where the words are the same.
    expect(copy.output).not.toContain('it.json: common.ok:');
    expect(copy.output).not.toContain('it.json: tabs.account:');

    const italian = translated(t.en, 'IT');
    italian.settings!.cancel = 'Cancel';
    italian.tabs!.settings = 'Settings';
    const listedForGerman = check({ 'fr.json': t.fr, 'en.json': t.en, 'it.json': italian }, undefined, 'de: settings.cancel, tabs.settings\n');
    expect(listedForGerman.output).toContain('it.json: settings.cancel: same text as English');
    expect(listedForGerman.output).toContain('it.json: tabs.settings: same text as English');
    const listed = check({ 'fr.json': t.fr, 'en.json': t.en, 'it.json': italian }, undefined, '# shared words\nit: settings.cancel,\nit: tabs.settings\n');
    expect(listed.output).toBe(`check-locales: 3 table(s), 21 sections, ${declaredKeys()} keys: all well\n`);
    expect(listed.status).toBe(0);

    const wrong = check({ 'fr.json': t.fr, 'en.json': t.en }, undefined, 'it: common.okay\nitalian common.ok\n');
    expect(wrong.status).toBe(1);
    expect(wrong.output).toMatch(/same-as-english\.txt:\d+: common\.okay: not a key of the skeleton/);
    expect(wrong.output).toMatch(/same-as-english\.txt:\d+: not a line of the form/);
  });

  it('checks the skeleton itself: counts, duplicates, a key both text and group, the totals', () => {
    const t = tables();
    const skeleton = read(join(I18N, 'keys.txt'));
    const lines = skeleton.trim().split('\n');
    const broken = [
      'tabs (5): settings, styles, shortcuts, account',
      'help (3): title, title, footer',
      'windows (3): vision_title, vision_title.x, listen_title',
      ...lines.slice(3),
    ].join('\n');
    const run = check({ 'fr.json': t.fr, 'en.json': t.en }, broken);
    expect(run.status).toBe(1);
    expect(run.output).toContain('section tabs says 5 keys but lists 4');
    expect(run.output).toContain('help.title: listed twice');
    expect(run.output).toContain('windows.vision_title: both a text and the group of windows.vision_title.x');
    expect(run.output).toMatch(/\d+ sections, expected 21/);
    // The total the check holds the skeleton to, as the script declares it.
    const declared = declaredKeys();
    expect(declared).toBeDefined();
    expect(run.output).toContain(`keys, expected ${declared}`);
  });
});

describe('the English table', () => {
  // The texts the product fixes for English, word for word.
  const TELLING: [string, string][] = [
    ['auth_flow.browser_hint', 'Finish signing in in your browser, then return to Vrix.'],
    ['settings.after_7_days', 'After 7 days'],
    ['settings.after_30_days', 'After 30 days'],
    ['settings.after_90_days', 'After 3 months'],
    ['settings.never_manual', 'Never (manual)'],
    ['settings.auto_delete_help', 'Notes generated by Listen are deleted after this time, unless they are in your favorites. Notes you write yourself are always kept.'],
    ['settings.quality_help', 'Fast = earlier response (~0.6s). Precise = cleaner transcription (~2.0s).'],
    ['settings.mac_dock.formats', 'PNG or JPEG · Up to 4 MB · Up to 4096 × 4096. The Dock name remains Vrix.'],
    ['settings.update_downloading_status', 'Downloading update… {{percent}}%'],
    ['settings.update_available_status', 'Update available: v{{version}}'],
    ['settings.toast_shortcut_register_failed', 'Unable to register this shortcut. It may already be in use.'],
    ['listen.requests_limit', 'This session has reached 200 requests. Existing answers remain available; start a new session to recognize more.'],
    ['listen.context.summary_documents', '{count} documents'],
    ['listen.translation_label', 'Translation - {language}'],
    ['listen.history_questions', '{count} questions'],
    ['notes.delete_confirm_title_bulk', 'Delete {n} notes?'],
    ['notes.showing_of', 'Showing {shown} of {total}'],
    ['notes.filters_active', '{count} filters'],
    ['import.import_success_message', '{count} note(s) imported successfully'],
    ['import.invalid_files_ignored', '{count} file(s) ignored - unsupported format'],
    ['import.note_import_type_extension', 'Extension file accepted: .md , .mdx , .markdown'],
    ['common.permissions_help_video_unavailable', 'Video unavailable for now. URL: {{url}}'],
    ['conversations.messages_count', '{count} messages'],
    ['conversations.view_all', 'View all {count} {label}...'],
    ['update_prompt.available_title', 'Vrix v{{version}} available'],
    ['update_prompt.downloading_description', 'Downloading... {{progress}}%'],
    ['errors.update_failed', 'Update failed: {{error}}. Please try again.'],
    ['tutorial.wake_launch', 'Launch Vrix'],
    ['windows.quit_vrix', 'Quit Vrix'],
  ];
  it.each(TELLING)('%s is the fixed text', (path, text) => {
    const value = path.split('.').reduce<unknown>((node, part) => (node as Record<string, unknown>)[part], tables().en);
    expect(value).toBe(text);
  });
});
