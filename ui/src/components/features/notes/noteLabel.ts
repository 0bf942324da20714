// A note's type label is also one of its tags: changing the label swaps the old one out of the tags
// (ignoring case) and the new one in, unless the note already carries it.
export function swapLabelTag(tags: readonly string[], previous: string, next: string): string[] {
  const old = previous.trim().toLowerCase();
  let out = old ? tags.filter((t) => t.toLowerCase() !== old) : tags.slice();
  const label = next.trim();
  if (label && !out.some((t) => t.toLowerCase() === label.toLowerCase())) out = [...out, label];
  return out;
}

// "14:05 – 15:35" for a start and a duration in seconds.
export function timeRange(createdAt: number, duration: number): string {
  const hm = (ms: number) => new Date(ms).toLocaleTimeString('fr-FR', { hour: '2-digit', minute: '2-digit' });
  return `${hm(createdAt)} – ${hm(createdAt + duration * 1000)}`;
}

function pad(n: number): string {
  return String(n).padStart(2, '0');
}

export function localDateInput(ms: number): string {
  const d = new Date(ms);
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
}

export function localTimeInput(ms: number): string {
  const d = new Date(ms);
  return `${pad(d.getHours())}:${pad(d.getMinutes())}`;
}

// A new calendar day keeps the time of day.
export function withDate(ms: number, value: string): number {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(value);
  if (!m) return ms;
  const d = new Date(ms);
  d.setFullYear(Number(m[1]), Number(m[2]) - 1, Number(m[3]));
  return d.getTime();
}

// A new start time sets hours and minutes, with seconds and milliseconds at zero.
export function withTime(ms: number, value: string): number {
  const m = /^(\d{2}):(\d{2})$/.exec(value);
  if (!m) return ms;
  const d = new Date(ms);
  d.setHours(Number(m[1]), Number(m[2]), 0, 0);
  return d.getTime();
}
