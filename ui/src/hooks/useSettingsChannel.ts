import { useEffect } from 'react';
import { SETTINGS_CHANNEL, SHORTCUTS, settingsStore, type SettingsFields } from '../stores/settings';
import { logger } from '../lib/logger';

// Applies what another window posted on the settings channel. A language change is saved here too
// (and so posted once more when it really changes this window's language); shortcut and listen-speed
// changes only change memory.
export function receiveSettingsMessage(data: unknown): void {
  if (!data || typeof data !== 'object') return;
  const message = data as Record<string, unknown>;
  const store = settingsStore.getState();
  if (message.type === 'language-change') {
    if (typeof message.language === 'string' && message.language) store.setAppLanguage(message.language);
    return;
  }
  if (message.type === 'listen-speed-mode-change') {
    if (typeof message.listenSpeedMode === 'string') settingsStore.setState({ listenSpeedMode: message.listenSpeedMode });
    return;
  }
  if (message.type === 'shortcuts-change') {
    const shortcuts = message.shortcuts;
    if (!shortcuts || typeof shortcuts !== 'object') return;
    const changes: Partial<SettingsFields> = {};
    for (const { field } of SHORTCUTS) {
      const value = (shortcuts as Record<string, unknown>)[field];
      if (typeof value === 'string') changes[field] = value;
    }
    settingsStore.setState(changes);
  }
}

export function useSettingsChannel(): void {
  useEffect(() => {
    let channel: BroadcastChannel;
    try {
      channel = new BroadcastChannel(SETTINGS_CHANNEL);
    } catch (e) {
      logger.error('❌ settings channel unavailable', { error: e });
      return;
    }
    channel.onmessage = (event: MessageEvent) => receiveSettingsMessage(event.data);
    return () => channel.close();
  }, []);
}
