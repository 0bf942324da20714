// No module but the sanitiser writes HTML into the document.
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join, relative } from 'node:path';
import { expect, it } from 'vitest';

// innerHTML, outerHTML, insertAdjacentHTML, document.write and dangerouslySetInnerHTML, outside the
// sanitiser.
const WRITES_HTML = /\b(?:innerHTML|outerHTML|insertAdjacentHTML|dangerouslySetInnerHTML)\b|\bdocument\s*\.\s*write(?:ln)?\s*\(/;

function sources(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) return sources(path);
    return /\.(?:ts|tsx|js|jsx|mjs)$/.test(name) ? [path] : [];
  });
}

it('no module but the sanitiser writes HTML into the document', () => {
  const root = join(import.meta.dirname, '..', '..', 'src');
  const offenders = sources(root)
    .filter((path) => relative(root, path) !== join('lib', 'sanitize.ts'))
    .filter((path) => WRITES_HTML.test(readFileSync(path, 'utf8')));
  expect(offenders.map((p) => relative(root, p))).toEqual([]);
  // The check itself finds what it looks for.
  expect(WRITES_HTML.test(readFileSync(join(root, 'lib', 'sanitize.ts'), 'utf8'))).toBe(true);
  expect(WRITES_HTML.test('el.insertAdjacentHTML("beforeend", x)')).toBe(true);
  expect(WRITES_HTML.test('document.write(x)')).toBe(true);
});
