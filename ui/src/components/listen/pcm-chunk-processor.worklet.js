// Audio worklet: copies channel 0 of its input into 4,096-sample blocks and posts each full block
// (transferring its memory) to the page, which converts it off this thread's clock.
const BLOCK = 4096;

class PCMChunkProcessor extends AudioWorkletProcessor {
  constructor() {
    super();
    this.buffer = new Float32Array(BLOCK);
    this.filled = 0;
  }

  process(inputs) {
    try {
      const channel = inputs[0] && inputs[0][0];
      if (channel) {
        let read = 0;
        while (read < channel.length) {
          const take = Math.min(BLOCK - this.filled, channel.length - read);
          this.buffer.set(channel.subarray(read, read + take), this.filled);
          this.filled += take;
          read += take;
          if (this.filled === BLOCK) {
            this.port.postMessage({ type: 'chunk', samples: this.buffer }, [this.buffer.buffer]);
            this.buffer = new Float32Array(BLOCK);
            this.filled = 0;
          }
        }
      }
    } catch (e) {
      this.port.postMessage({ type: 'error', message: String(e) });
      return false;
    }
    return true;
  }
}

registerProcessor('pcm-chunk-processor', PCMChunkProcessor);
