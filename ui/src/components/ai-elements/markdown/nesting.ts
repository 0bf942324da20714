// How deep AI text may nest before Markdown reads it. Quotes and lists nest once per marker at the
// start of a line (or per step of indentation), and the parser recurses once per level: a few KB of
// "> > > …" would overflow its stack. Past the cap, further markers are dropped (their text stays, at
// the deepest level) and indentation is cut. The cap works line by line, so a text that grows at its
// end still grows at its end once capped, which the streaming renderer relies on.

export const MAX_NESTING = 16;
// A list nests with each two columns of indentation.
const MAX_INDENT = 2 * MAX_NESTING;

// A quote marker or a list item's marker, with the blank after it.
const MARKER = /^(?:>|[-+*](?=[ \t]|$)|\d{1,9}[.)](?=[ \t]|$))[ \t]?/;
const LEADING_BLANK = /^[ \t]*/;

function columns(blank: string): number {
  let n = 0;
  for (const c of blank) n = c === '\t' ? n + 4 - (n % 4) : n + 1;
  return n;
}

function capLine(line: string, max: number, maxIndent: number): string {
  let rest = line;
  let out = '';
  let depth = 0;
  let indent = 0;
  for (;;) {
    const blank = LEADING_BLANK.exec(rest)![0];
    indent += columns(blank);
    const marker = MARKER.exec(rest.slice(blank.length));
    if (!marker) {
      // The line's text: its indentation kept up to the cap.
      const kept = Math.min(columns(blank), Math.max(0, maxIndent - (indent - columns(blank))));
      return out + (kept === columns(blank) ? blank : ' '.repeat(kept)) + rest.slice(blank.length);
    }
    depth += 1;
    const keep = depth <= max && indent <= maxIndent;
    if (keep) out += blank + marker[0];
    indent += marker[0].length;
    rest = rest.slice(blank.length + marker[0].length);
  }
}

// Emphasis nests too: a run of thousands of "*" or "_" costs the parser its stack. Past the first
// MAX_RUN of a run, each one is escaped, which shows the same character.
export const MAX_RUN = 32;
const LONG_RUN = new RegExp(`([*_])\\1{${MAX_RUN},}`, 'g');
const escapeRun = (run: string) => run.slice(0, MAX_RUN) + run.slice(MAX_RUN).replace(/./g, '\\$&');

// Any line that could nest past the cap: many markers, a long indentation or a long run.
const MAY_NEST = new RegExp(
  `^(?:[ \\t]*(?:>|[-+*]|\\d{1,9}[.)])[ \\t]*){${MAX_NESTING + 1}}|^[ \\t]{${MAX_INDENT + 1}}|([*_])\\1{${MAX_RUN},}`,
  'm',
);
// A fence's opening or closing line; code inside a fence is shown as it is.
const FENCE = /^ {0,3}(`{3,}|~{3,})/;

export function capNesting(text: string, max = MAX_NESTING, maxIndent = MAX_INDENT): string {
  if (max === MAX_NESTING && maxIndent === MAX_INDENT && !MAY_NEST.test(text)) return text;
  let fence: string | null = null;
  return text
    .split('\n')
    .map((line) => {
      const f = FENCE.exec(line);
      if (fence !== null) {
        if (f && f[1]![0] === fence[0] && f[1]!.length >= fence.length) fence = null;
        return line;
      }
      if (f) {
        fence = f[1]!;
        return line;
      }
      return capLine(line, max, maxIndent).replace(LONG_RUN, escapeRun);
    })
    .join('\n');
}
