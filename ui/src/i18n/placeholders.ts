// Fills the placeholders of a looked-up text. For each name, the first "{{name}}" is replaced, or
// else the first "{name}". Every position is found in the original text and the values go in as
// plain text, so a value that itself holds "{other}" is never substituted again.
export type PlaceholderValues = Record<string, string | number | boolean | null | undefined>;

export function fillPlaceholders(text: string, values: PlaceholderValues): string {
  const hits: { at: number; length: number; value: string }[] = [];
  for (const name of Object.keys(values)) {
    const value = values[name];
    if (value === undefined) continue;
    let token = `{{${name}}}`;
    let at = text.indexOf(token);
    if (at < 0) {
      token = `{${name}}`;
      at = text.indexOf(token);
    }
    if (at >= 0) hits.push({ at, length: token.length, value: String(value) });
  }
  hits.sort((a, b) => a.at - b.at);
  let out = '';
  let from = 0;
  for (const hit of hits) {
    if (hit.at < from) continue;
    out += text.slice(from, hit.at) + hit.value;
    from = hit.at + hit.length;
  }
  return out + text.slice(from);
}
