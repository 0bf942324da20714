// The three listening modes, the audio source each one selects, and the window's "vrix.listen." keys.

export type ListenMode = 'interview' | 'meeting' | 'free';
export type AudioSource = 'system' | 'mic';

export const LISTEN_MODES: readonly ListenMode[] = ['interview', 'meeting', 'free'];

export const CALL_MODE_KEY = 'vrix.listen.callMode';
export const AUDIO_SOURCE_OVERRIDE_KEY = 'vrix.listen.debug.audioSourceOverride';
export const DEBUG_METRICS_KEY = 'vrix.listen.debug.metrics';

// Storage may be missing or refuse access: every read and write here survives that.
export function readStorage(key: string): string | null {
  try {
    return globalThis.localStorage?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

export function writeStorage(key: string, value: string): void {
  try {
    globalThis.localStorage?.setItem(key, value);
  } catch {
    // A storage failure only loses the remembered value.
  }
}

export function callModeOf(stored: string | null): 'interview' | 'meeting' {
  return stored === 'meeting' ? 'meeting' : 'interview';
}

export function readCallMode(): 'interview' | 'meeting' {
  return callModeOf(readStorage(CALL_MODE_KEY));
}

export function audioSourceOverrideOf(stored: string | null): 'system' | 'mic' | 'mix' | null {
  const v = stored?.trim().toLowerCase();
  return v === 'system' || v === 'mic' || v === 'mix' ? v : null;
}

export function debugMetricsOn(stored: string | null): boolean {
  return stored === '1';
}

export function modeOf(audioSource: string, callMode: 'interview' | 'meeting'): ListenMode {
  return audioSource === 'system' ? callMode : 'free';
}

export function audioSourceOfMode(mode: ListenMode): AudioSource {
  return mode === 'free' ? 'mic' : 'system';
}

// The `ListenContext` mode the native side is told.
export function contextModeOf(mode: ListenMode): string {
  return mode === 'free' ? 'general' : mode;
}

export function isMacPlatform(platform: string | null | undefined): boolean {
  return (platform ?? '').toUpperCase().includes('MAC');
}

// Where the native side captures the microphone itself (macOS, and Linux through PulseAudio), a
// second capture in the page would compete for the same input and fail where the web view has no
// device; the page captures only on a platform without native capture.
export function pageCapturesMicrophone(platform: string | null | undefined): boolean {
  const p = (platform ?? '').toLowerCase();
  return !(isMacPlatform(p) || p.includes('linux'));
}

// The corrections of a window's load: the debug override wins; else "mix" becomes "mic". A stored
// "system" is kept: where capturing the other applications' sound needs a permission the program may
// lack, a window would fall back to the microphone at load, but here the native side captures that
// sound itself (the PulseAudio monitor of the output), so "system" always works.
export function correctedAudioSource(current: string, override: 'system' | 'mic' | 'mix' | null): string | null {
  if (override) return override !== current ? override : null;
  return current === 'mix' ? 'mic' : null;
}
