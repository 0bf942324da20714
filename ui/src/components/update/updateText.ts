// The message of a failed install: a full disk has its own text, every other failure the retry text.
type Lookup = (section: string, key: string, fallback: string) => string;

const NO_SPACE = /no space left on device|not enough space on the disk/i;

export function installFailureText(t: Lookup, error: unknown): string {
  if (NO_SPACE.test(String(error))) return t('errors', 'update_failed_no_space', 'Not enough disk space to install the update. Free up some space and try again.');
  return t('update_prompt', 'failed_retry', 'The update failed. Please try again.');
}

export const clampPercent = (p: number) => (Number.isFinite(p) ? Math.min(100, Math.max(0, p)) : 0);
