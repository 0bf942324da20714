// How loud the user is against the room's own noise: a level for each microphone chunk, 0 when
// it is only the background.
export type SpeechGate = (samples: Int16Array) => number;

export function chunkDb(samples: Int16Array): number {
  if (samples.length === 0) return -100;
  let sum = 0;
  for (let i = 0; i < samples.length; i += 1) sum += samples[i]! * samples[i]!;
  const rms = Math.sqrt(sum / samples.length);
  return rms === 0 ? -100 : Math.max(-100, 20 * Math.log10(rms / 32768));
}

export function createSpeechGate(): SpeechGate {
  let floor: number | null = null;
  let open = false;
  return (samples) => {
    const db = chunkDb(samples);
    if (db <= -90) return 0;
    if (floor === null) floor = db;
    else if (db < floor) floor += (db - floor) * 0.3;
    else if (db - floor <= 4) floor += (db - floor) * 0.05;
    floor = Math.min(floor, -30);
    const margin = db - floor;
    open = open ? margin >= 3 : margin >= 6 && db > -65;
    return open ? Math.min(1, ((margin - 3 + 2) / 16) ** 0.8) : 0;
  };
}
