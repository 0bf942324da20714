// The platform native code runs on ("macos", "linux", ...), asked once per page; null until known or
// when the question failed.
import { useEffect, useState } from 'react';
import { appInfoApi } from '../bridge/api/app_info';

let asked: Promise<string | null> | undefined;

function platform(): Promise<string | null> {
  if (!asked) asked = appInfoApi.getPlatform().then((p) => (typeof p === 'string' ? p : null), () => null);
  return asked;
}

export function usePlatform(): string | null {
  const [value, setValue] = useState<string | null>(null);
  useEffect(() => {
    let gone = false;
    void platform().then((p) => {
      if (!gone) setValue(p);
    });
    return () => {
      gone = true;
    };
  }, []);
  return value;
}
