// The page-side audio path in pure functions: a block of float samples at the device's rate becomes
// 24 kHz mono 16-bit little-endian PCM, its level, and the Base64 text the session command carries.

export const TARGET_RATE = 24_000;
// String.fromCharCode takes its bytes as arguments: slices keep the argument list small.
export const BASE64_SLICE_BYTES = 32_768;

// Linear interpolation to 24 kHz; an empty block or an unusable rate gives no bytes.
export function resampleTo24kPcm(samples: ArrayLike<number>, rate: number): Uint8Array {
  const n = samples.length;
  if (n === 0 || !Number.isFinite(rate) || rate <= 0) return new Uint8Array(0);
  const length = Math.max(1, Math.round((n * TARGET_RATE) / rate));
  const out = new DataView(new ArrayBuffer(length * 2));
  const step = rate / TARGET_RATE;
  for (let i = 0; i < length; i++) {
    const position = i * step;
    const lower = Math.min(Math.floor(position), n - 1);
    const upper = Math.min(lower + 1, n - 1);
    const a = samples[lower] ?? 0;
    const b = samples[upper] ?? 0;
    const v = Math.max(-1, Math.min(1, a + (b - a) * (position - lower)));
    out.setInt16(i * 2, Math.round(v < 0 ? v * 32_768 : v * 32_767), true);
  }
  return new Uint8Array(out.buffer);
}

// Root mean square of 16-bit little-endian samples against full scale, 0 to 1.
export function pcmLevel(pcm: Uint8Array): number {
  const count = Math.floor(pcm.byteLength / 2);
  if (count === 0) return 0;
  const view = new DataView(pcm.buffer, pcm.byteOffset, count * 2);
  let sum = 0;
  for (let i = 0; i < count; i++) {
    const s = view.getInt16(i * 2, true);
    sum += s * s;
  }
  return Math.min(1, Math.sqrt(sum / count) / 32_767);
}

// Base64 of the whole buffer; the binary text is built slice by slice, then encoded once, so no
// padding ever lands in the middle of the text.
export function pcmToBase64(bytes: Uint8Array): string {
  let binary = '';
  for (let start = 0; start < bytes.byteLength; start += BASE64_SLICE_BYTES) {
    binary += String.fromCharCode(...bytes.subarray(start, start + BASE64_SLICE_BYTES));
  }
  return btoa(binary);
}
