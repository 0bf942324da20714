// The microphones the page can use, and the one chosen (kept on this device).
import { useCallback, useEffect, useState } from 'react';

export const MIC_DEVICE_KEY = 'vrix.practice.micDevice';

export interface MicDevice {
  id: string;
  label: string;
}

export async function listMicDevices(): Promise<MicDevice[]> {
  try {
    const devices = (await navigator.mediaDevices?.enumerateDevices?.()) ?? [];
    return devices.filter((d) => d.kind === 'audioinput' && d.deviceId && d.label).map((d) => ({ id: d.deviceId, label: d.label }));
  } catch {
    return [];
  }
}

function storedDevice(): string {
  try {
    return localStorage.getItem(MIC_DEVICE_KEY) ?? '';
  } catch {
    return '';
  }
}

export function useMicDevices() {
  const [devices, setDevices] = useState<MicDevice[]>([]);
  const [stored, setStored] = useState(storedDevice);

  const refresh = useCallback(async () => {
    setDevices(await listMicDevices());
  }, []);

  useEffect(() => {
    void refresh();
    const media = navigator.mediaDevices;
    if (!media?.addEventListener) return undefined;
    const onChange = () => void refresh();
    media.addEventListener('devicechange', onChange);
    return () => media.removeEventListener('devicechange', onChange);
  }, [refresh]);

  const choose = useCallback((id: string) => {
    setStored(id);
    try {
      localStorage.setItem(MIC_DEVICE_KEY, id);
    } catch {
      // Only the choice is lost.
    }
  }, []);

  const chosen = devices.some((d) => d.id === stored) ? stored : '';
  return { devices, chosen, choose, refresh };
}
