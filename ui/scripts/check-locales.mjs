#!/usr/bin/env node
// Checks the interface's text tables against the key skeleton in src/i18n/keys.txt.
//
//   node scripts/check-locales.mjs [--keys FILE] [--may-lack FILE] [--same-as-english FILE] [--locales DIR]
//
// keys.txt holds one line per section, "section (count): key, key, …", dotted keys naming nested
// groups. French and English must hold exactly the skeleton; every other language the same
// sections, no key outside the skeleton, and may lack only the keys listed in may-lack.txt. Every
// text is a non-empty string whose placeholders ({x}, {{x}}) are those of the French text (which
// English must share). No table but English keeps a text identical to English unless
// same-as-english.txt lists that key for that language (a name, "OK", a code: the word really is
// the same there); anything else identical is an untranslated copy.
// Prints every violation and exits non-zero when there is one.
import { readdirSync, readFileSync } from 'node:fs';
import { basename, dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const SECTIONS = 21;
const KEYS = 1288;
const COMPLETE = ['fr', 'en'];
const REFERENCE = 'fr';
const ENGLISH = 'en';

const here = dirname(fileURLToPath(import.meta.url));
const i18nDir = join(here, '..', 'src', 'i18n');

function option(name, fallback) {
  const at = process.argv.indexOf(name);
  return at >= 0 && process.argv[at + 1] ? process.argv[at + 1] : fallback;
}

const keysFile = option('--keys', join(i18nDir, 'keys.txt'));
const mayLackFile = option('--may-lack', join(i18nDir, 'may-lack.txt'));
const sameFile = option('--same-as-english', join(i18nDir, 'same-as-english.txt'));
const localesDir = option('--locales', join(i18nDir, 'locales'));

const problems = [];
const report = (where, what) => problems.push(`${where}: ${what}`);

// The skeleton: section -> ordered keys, read and checked for itself first.
function readSkeleton() {
  const skeleton = new Map();
  const lines = readFileSync(keysFile, 'utf8').split('\n').map((l) => l.trim()).filter(Boolean);
  let total = 0;
  for (const [i, line] of lines.entries()) {
    const where = `${basename(keysFile)}:${i + 1}`;
    const m = /^([a-z0-9_]+) \((\d+)\): (.+)$/.exec(line);
    if (!m) {
      report(where, 'not a line of the form "section (count): key, key, …"');
      continue;
    }
    const [, section, count, list] = m;
    const keys = list.split(',').map((k) => k.trim()).filter(Boolean);
    if (skeleton.has(section)) report(where, `section ${section} appears twice`);
    if (keys.length !== Number(count)) report(where, `section ${section} says ${count} keys but lists ${keys.length}`);
    const seen = new Set();
    for (const key of keys) {
      if (!/^[a-z0-9_]+(\.[a-z0-9_]+)*$/.test(key)) report(where, `${section}.${key}: not a key`);
      if (seen.has(key)) report(where, `${section}.${key}: listed twice`);
      seen.add(key);
    }
    for (const key of keys)
      for (const other of keys)
        if (other.startsWith(`${key}.`)) report(where, `${section}.${key}: both a text and the group of ${section}.${other}`);
    skeleton.set(section, keys);
    total += keys.length;
  }
  if (skeleton.size !== SECTIONS) report(basename(keysFile), `${skeleton.size} sections, expected ${SECTIONS}`);
  if (total !== KEYS) report(basename(keysFile), `${total} keys, expected ${KEYS}`);
  return skeleton;
}

function readMayLack(skeleton) {
  const allowed = new Set();
  let text = '';
  try {
    text = readFileSync(mayLackFile, 'utf8');
  } catch {
    return allowed;
  }
  for (const line of text.split('\n').map((l) => l.trim())) {
    if (!line || line.startsWith('#')) continue;
    const dot = line.indexOf('.');
    const section = line.slice(0, dot);
    if (dot < 0 || !skeleton.get(section)?.includes(line.slice(dot + 1))) report(basename(mayLackFile), `${line}: not a key of the skeleton`);
    allowed.add(line);
  }
  return allowed;
}

// Lines "code: section.key, section.key, …": per language, the keys whose text may equal English.
function readSameAsEnglish(skeleton) {
  const allowed = new Map();
  let text = '';
  try {
    text = readFileSync(sameFile, 'utf8');
  } catch {
    return allowed;
  }
  for (const [i, raw] of text.split('\n').entries()) {
    const line = raw.trim();
    if (!line || line.startsWith('#')) continue;
    const where = `${basename(sameFile)}:${i + 1}`;
    const m = /^([a-z]{2,3}): (.+)$/.exec(line);
    if (!m) {
      report(where, 'not a line of the form "code: section.key, section.key, …"');
      continue;
    }
    const keys = allowed.get(m[1]) ?? new Set();
    for (const path of m[2].split(',').map((k) => k.trim()).filter(Boolean)) {
      const dot = path.indexOf('.');
      if (dot < 0 || !skeleton.get(path.slice(0, dot))?.includes(path.slice(dot + 1))) report(where, `${path}: not a key of the skeleton`);
      keys.add(path);
    }
    allowed.set(m[1], keys);
  }
  return allowed;
}

const isGroup = (v) => !!v && typeof v === 'object' && !Array.isArray(v);

// Every leaf of a table as "section.dotted.key" -> value (a string, or whatever else stands there).
function leaves(table, file) {
  const out = new Map();
  const visit = (node, path) => {
    for (const [name, value] of Object.entries(node)) {
      const here = path ? `${path}.${name}` : name;
      if (isGroup(value)) {
        if (Object.keys(value).length === 0) report(file, `${here}: empty group`);
        visit(value, here);
      } else out.set(here, value);
    }
  };
  visit(table, '');
  return out;
}

function placeholders(text) {
  return (text.match(/\{\{[A-Za-z_][\w.]*\}\}|\{[A-Za-z_][\w.]*\}/g) ?? []).sort();
}

function checkTable(file, table, have, skeleton, allowed, reference, english, sameAllowed) {
  if (!isGroup(table)) {
    report(file, 'not a JSON object of sections');
    return;
  }
  const code = basename(file, '.json');
  const complete = COMPLETE.includes(code);
  for (const section of Object.keys(table))
    if (!skeleton.has(section)) report(file, `${section}: not a section of the skeleton`);
    else if (!isGroup(table[section])) report(file, `${section}: a section must be a group of texts`);
  const expected = new Set();
  for (const [section, keys] of skeleton) {
    if (!isGroup(table[section])) {
      if (!(section in table)) report(file, `${section}: section missing`);
      continue;
    }
    for (const key of keys) expected.add(`${section}.${key}`);
  }
  for (const [path, value] of have) {
    if (!expected.has(path)) {
      if (skeleton.has(path.split('.')[0])) report(file, `${path}: not a key of the skeleton`);
      continue;
    }
    if (typeof value !== 'string') report(file, `${path}: not a text`);
    else if (value.trim() === '') report(file, `${path}: empty text`);
    else if (reference && code !== REFERENCE) {
      const mine = placeholders(value).join(' ');
      const theirs = typeof reference.get(path) === 'string' ? placeholders(reference.get(path)).join(' ') : null;
      if (theirs !== null && mine !== theirs) report(file, `${path}: placeholders [${mine}] differ from French [${theirs}]`);
    }
    if (english && code !== ENGLISH && typeof value === 'string' && value.trim() !== '' && value === english.get(path) && !sameAllowed.get(code)?.has(path))
      report(file, `${path}: same text as English ("${value}"): translate it, or list it for ${code} in same-as-english.txt when the word really is the same`);
  }
  for (const path of expected)
    if (!have.has(path) && (complete || !allowed.has(path))) report(file, `${path}: missing`);
}

const skeleton = readSkeleton();
const allowed = readMayLack(skeleton);
const sameAllowed = readSameAsEnglish(skeleton);
const files = readdirSync(localesDir).filter((f) => f.endsWith('.json')).sort();
const tables = new Map();
for (const file of files) {
  try {
    tables.set(file, JSON.parse(readFileSync(join(localesDir, file), 'utf8')));
  } catch (e) {
    report(file, `cannot be read as JSON (${e.message})`);
  }
}
for (const code of COMPLETE) if (!files.includes(`${code}.json`)) report(`${code}.json`, 'table missing');
const flat = new Map([...tables].map(([file, table]) => [file, isGroup(table) ? leaves(table, file) : new Map()]));
const french = flat.get(`${REFERENCE}.json`) ?? null;
const english = flat.get(`${ENGLISH}.json`) ?? null;
for (const [file, table] of tables) checkTable(file, table, flat.get(file), skeleton, allowed, french, english, sameAllowed);

// The exit status is set, not forced: a forced exit drops whatever a pipe to a busy reader has not
// taken yet, and a long list of problems then arrives cut short.
if (problems.length) {
  console.error([...problems, `check-locales: ${problems.length} problem(s)`].join('\n'));
  process.exitCode = 1;
} else {
  console.log(`check-locales: ${files.length} table(s), ${skeleton.size} sections, ${KEYS} keys: all well`);
}
