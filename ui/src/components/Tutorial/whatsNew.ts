// The what's-new announcement: shown once per announcement id, remembered in the page storage.
export const WHATS_NEW_KEY = 'vrix.whatsnew.seen';
export const WHATS_NEW_ID = 'practice-2026-12';

// A storage that cannot be read counts as seen: nobody is shown the window over and over.
export function whatsNewSeen(): boolean {
  try {
    return localStorage.getItem(WHATS_NEW_KEY) === WHATS_NEW_ID;
  } catch {
    return true;
  }
}

export function markWhatsNewSeen(): void {
  try {
    localStorage.setItem(WHATS_NEW_KEY, WHATS_NEW_ID);
  } catch {
    // Nothing to keep it in: it will be shown again next time.
  }
}
