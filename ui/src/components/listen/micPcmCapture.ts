// Page-side microphone capture for platforms where the native side does not capture: an audio
// worklet cuts the stream into blocks, each block becomes 24 kHz 16-bit PCM for the chunk handler.
import { resampleTo24kPcm } from './pcm';
import { logFailure } from '../../lib/logger';

export const PROCESSOR_NAME = 'pcm-chunk-processor';
// Served as an asset of the page's origin, so the content-security policy needs no blob: scripts.
export const PROCESSOR_URL = new URL('./pcm-chunk-processor.worklet.js', import.meta.url).href;

export interface PcmCapture {
  stop(): void;
}

type AudioContextClass = typeof AudioContext;

export async function micPcmCapture(
  stream: MediaStream,
  onChunk: (pcm: Uint8Array) => void,
  onEnd?: () => void,
): Promise<PcmCapture | null> {
  const Context = (globalThis as { AudioContext?: AudioContextClass; webkitAudioContext?: AudioContextClass }).AudioContext ??
    (globalThis as { webkitAudioContext?: AudioContextClass }).webkitAudioContext;
  const rate = stream.getAudioTracks()[0]?.getSettings?.().sampleRate;
  let context: AudioContext | null = null;
  try {
    if (!Context) throw new Error('AudioContext is not supported');
    context = rate ? new Context({ sampleRate: rate }) : new Context();
    if (!context.audioWorklet) throw new Error('AudioWorklet is not supported');
    await context.audioWorklet.addModule(PROCESSOR_URL);
    // A context made outside a user gesture may start suspended.
    if (context.state === 'suspended') await context.resume().catch(logFailure('❌ the microphone audio context stayed suspended', 'warn'));
  } catch (e) {
    // The opening's own failure is what the caller hears; closing the half-made context is tidying.
    await context?.close().catch(() => {});
    console.warn('AudioWorklet mic capture init failed', e);
    return null;
  }
  const ctx = context;
  const source = ctx.createMediaStreamSource(stream);
  const node = new AudioWorkletNode(ctx, PROCESSOR_NAME, { numberOfInputs: 1, numberOfOutputs: 1, outputChannelCount: [1] });
  const silence = ctx.createGain();
  silence.gain.value = 0;
  const sink = ctx.createMediaStreamDestination();
  source.connect(node);
  node.connect(silence);
  silence.connect(sink);

  let ended = false;
  const end = () => {
    if (ended) return;
    ended = true;
    onEnd?.();
  };
  const tracks = stream.getTracks();
  node.port.onmessage = (event: MessageEvent<{ type: string; samples?: Float32Array }>) => {
    if (event.data?.type === 'error') return end();
    if (event.data?.type !== 'chunk' || !event.data.samples) return;
    try {
      const pcm = resampleTo24kPcm(event.data.samples, ctx.sampleRate);
      if (pcm.byteLength > 0) onChunk(pcm);
    } catch (e) {
      console.error('❌ PCM conversion failed', e);
    }
  };
  node.onprocessorerror = end;
  for (const track of tracks) track.addEventListener('ended', end);
  if (tracks.some((t) => t.readyState === 'ended')) queueMicrotask(end);

  return {
    stop() {
      for (const track of tracks) track.removeEventListener('ended', end);
      node.port.onmessage = null;
      node.onprocessorerror = null;
      try {
        source.disconnect();
        node.disconnect();
        silence.disconnect();
      } catch {
        // Already disconnected.
      }
      // Closing only releases the device; a context that is already closed has nothing left to release.
      void ctx.close().catch(() => {});
      for (const track of stream.getTracks()) track.stop();
    },
  };
}
