// The microphone of a spoken session: the chosen device when it can be opened, else the default.
const AUDIO: MediaTrackConstraints = { channelCount: 1, echoCancellation: true, noiseSuppression: true, autoGainControl: true };

export async function openPracticeMic(deviceId: string | null): Promise<MediaStream> {
  const media = navigator.mediaDevices;
  if (!media?.getUserMedia) throw new Error('practice_mic_lost');
  if (deviceId) {
    try {
      return await media.getUserMedia({ audio: { ...AUDIO, deviceId: { exact: deviceId } } });
    } catch {
      // The device has gone: the default one will do.
    }
  }
  return media.getUserMedia({ audio: AUDIO });
}

// Base64 of PCM bytes, converted in slices so a long chunk never overflows the argument list.
export function pcmBase64(bytes: Uint8Array): string {
  let text = '';
  for (let i = 0; i < bytes.length; i += 32_768) text += String.fromCharCode(...bytes.subarray(i, i + 32_768));
  return btoa(text);
}
