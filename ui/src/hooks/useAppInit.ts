import { useEffect } from 'react';
import { notesApi } from '../bridge/api/notes';
import { settingsStore } from '../stores/settings';
import { themeStore } from '../stores/theme';
import { useOpacityShortcuts } from './useOpacityShortcuts';
import { useSettingsChannel } from './useSettingsChannel';
import { useSystemTheme } from './useSystemTheme';
import { useThemeSync } from './useThemeSync';
import { logger, logFailure } from '../lib/logger';

export const NOTES_CLEANUP_PERIOD_MS = 3_600_000;

function autoDeleteDays(): number {
  const days = settingsStore.getState().autoDeleteDays;
  return typeof days === 'number' ? days : 0;
}

// What every window runs once at start: its theme, the listeners that keep it in step with the other
// windows and the opacity shortcuts, its settings, and the hourly clean-up of old notes.
export function useAppInit(): void {
  useEffect(() => {
    // The theme store has read its storage already; this window shows it and tells the others.
    const theme = themeStore.getState();
    document.documentElement.setAttribute('data-background-opacity', String(theme.backgroundOpacity));
    if (theme.currentMode === 'system') theme.applySystemTheme();
    else theme.applyThemeToDOM();
  }, []);
  useSystemTheme();
  useThemeSync();
  useOpacityShortcuts();
  useSettingsChannel();
  useEffect(() => {
    let gone = false;
    let timer: ReturnType<typeof setInterval> | undefined;
    void (async () => {
      await settingsStore.getState().loadSettings();
      if (gone) return;
      try {
        await notesApi.cleanupOldNotes(autoDeleteDays());
      } catch (e) {
        logger.error('[useAppInit] Failed to cleanup old notes:', { error: e });
      }
      if (gone) return;
      timer = setInterval(() => {
        notesApi.cleanupOldNotes(autoDeleteDays()).catch(logFailure('❌ cleanup_old_notes failed'));
      }, NOTES_CLEANUP_PERIOD_MS);
    })();
    return () => {
      gone = true;
      clearInterval(timer);
    };
  }, []);
}
