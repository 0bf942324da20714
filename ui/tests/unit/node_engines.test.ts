// @vitest-environment node
// The pages' toolchain (build, type check, tests) runs on Debian 12's own Node, the one
// scripts/install-deps installs on a fresh system. Every package Node runs for it, the lockfile's
// development packages, must accept that Node in its `engines` field; a version bump that drops it
// fails here rather than on a newcomer's machine. The packages the pages ship are bundled for the
// page's web view, which no `engines` field speaks of.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import semver from 'semver';
import { describe, expect, it } from 'vitest';

// bookworm's nodejs (18.20.4+dfsg-1~deb12u*).
const DEBIAN_12_NODE = '18.20.4';

type LockEntry = { version?: string; dev?: boolean; optional?: boolean; engines?: Record<string, string> | string[] };
type Lockfile = { packages: Record<string, LockEntry> };

/** The development packages whose `engines.node` range leaves `node` out, as "path@version (range)". */
export function packagesExcluding(lock: Lockfile, node: string): string[] {
  const refused: string[] = [];
  for (const [path, entry] of Object.entries(lock.packages)) {
    if (!path || !entry.dev) continue;
    // Old packages wrote engines as a list of strings; npm ignores that form.
    const range = entry.engines && !Array.isArray(entry.engines) ? entry.engines.node : undefined;
    if (range === undefined) continue;
    if (!semver.satisfies(node, range, { includePrerelease: true })) {
      refused.push(`${path.replace(/^.*node_modules\//, '')}@${entry.version} (${range})`);
    }
  }
  return refused;
}

describe("the lockfile's engines", () => {
  it("every development package accepts Debian 12's Node", () => {
    const lock = JSON.parse(readFileSync(join(import.meta.dirname, '..', '..', 'package-lock.json'), 'utf8')) as Lockfile;
    expect(Object.keys(lock.packages).length).toBeGreaterThan(50);
    expect(packagesExcluding(lock, DEBIAN_12_NODE)).toEqual([]);
  });

  it('finds a package whose range leaves the version out, and only development ones', () => {
    const lock: Lockfile = {
      packages: {
        '': { version: '1.0.0' },
        'node_modules/vite': { version: '7.3.8', dev: true, engines: { node: '^20.19.0 || >=22.12.0' } },
        'node_modules/vitest': { version: '3.2.7', dev: true, engines: { node: '^18.0.0 || ^20.0.0 || >=22.0.0' } },
        'node_modules/a/node_modules/b': { version: '2.0.0', dev: true, engines: { node: '>=20' } },
        'node_modules/old': { version: '0.1.0', dev: true, engines: ['node >= 0.4'] },
        'node_modules/no-engines': { version: '1.0.0', dev: true },
        'node_modules/bundled': { version: '4.6.1', engines: { node: '>=20' } },
      },
    };
    expect(packagesExcluding(lock, DEBIAN_12_NODE)).toEqual(['vite@7.3.8 (^20.19.0 || >=22.12.0)', 'b@2.0.0 (>=20)']);
    expect(packagesExcluding(lock, '22.12.0')).toEqual([]);
  });
});
