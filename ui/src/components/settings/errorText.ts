// The text of a failed command as the Settings window shows it: the native error text, or "" when
// there is none (the caller then shows its own).
export function errorText(e: unknown): string {
  if (typeof e === 'string') return e.trim();
  if (e instanceof Error) return e.message.trim();
  if (e && typeof e === 'object' && typeof (e as { message?: unknown }).message === 'string') return ((e as { message: string }).message).trim();
  return '';
}
