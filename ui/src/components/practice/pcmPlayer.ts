// The counterpart's voice: 24 kHz 16-bit chunks scheduled back to back, with a level for the face.
const RATE = 24_000;
const LEAD_S = 0.03;

export interface PcmPlayer {
  enqueue(base64: string): void;
  playing(): boolean;
  flush(): void;
  level(): number;
  close(): void;
}

export function decodePcm(base64: string): Float32Array {
  let bytes: Uint8Array;
  try {
    const text = atob(base64);
    bytes = new Uint8Array(text.length);
    for (let i = 0; i < text.length; i += 1) bytes[i] = text.charCodeAt(i);
  } catch {
    return new Float32Array(0);
  }
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const out = new Float32Array(Math.floor(bytes.byteLength / 2));
  for (let i = 0; i < out.length; i += 1) out[i] = view.getInt16(i * 2, true) / 32768;
  return out;
}

export function createPcmPlayer(onDrain: () => void, makeContext: () => AudioContext = () => new AudioContext({ sampleRate: RATE })): PcmPlayer {
  const ctx = makeContext();
  const analyser = ctx.createAnalyser();
  analyser.fftSize = 512;
  analyser.connect(ctx.destination);
  const samples = new Uint8Array(analyser.fftSize);
  const queued = new Set<AudioBufferSourceNode>();
  let nextStart = 0;
  let drain: (() => void) | null = onDrain;

  const flush = () => {
    for (const source of queued) {
      source.onended = null;
      try {
        source.stop();
      } catch {
        // Not started yet.
      }
    }
    queued.clear();
    nextStart = 0;
  };

  return {
    enqueue(base64) {
      const pcm = decodePcm(base64);
      if (pcm.length === 0) return;
      const buffer = ctx.createBuffer(1, pcm.length, RATE);
      buffer.copyToChannel(pcm, 0);
      const source = ctx.createBufferSource();
      source.buffer = buffer;
      source.connect(analyser);
      const start = Math.max(nextStart, ctx.currentTime + LEAD_S);
      nextStart = start + buffer.duration;
      queued.add(source);
      source.onended = () => {
        queued.delete(source);
        if (queued.size === 0) drain?.();
      };
      source.start(start);
      // A refused resume leaves the context as it was; the next queued chunk asks again.
      if (ctx.state === 'suspended') void ctx.resume().catch(() => {});
    },
    playing: () => queued.size > 0,
    flush,
    level() {
      if (queued.size === 0) return 0;
      analyser.getByteTimeDomainData(samples);
      let sum = 0;
      for (const b of samples) {
        const v = (b - 128) / 128;
        sum += v * v;
      }
      return Math.min(1, 4 * Math.sqrt(sum / samples.length));
    },
    close() {
      flush();
      drain = null;
      // Closing only releases the device; a context that is already closed has nothing left to release.
      void ctx.close().catch(() => {});
    },
  };
}
