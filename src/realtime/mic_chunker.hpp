#pragma once
// The microphone's data-callback side: downmix to mono, cut the device-rate samples into blocks that
// each make one 24 kHz chunk, resample by linear interpolation, convert to 16-bit, and hand the chunk
// to the capture task through a small bounded channel that never makes the audio callback wait.
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "base/async/channel.hpp"
#include "realtime/audio_chunk.hpp"

namespace vrix::realtime {

// Chunks queued for the capture task at most; a chunk beyond them is dropped, never waited for.
inline constexpr std::size_t kChunkQueueCapacity = 8;

// The data callback sends (`try_send` never blocks: `full` when the capture task is behind,
// `closed` once it is gone); the capture task receives. A stop closes the receiving end, which
// drops what is queued and wakes the capture task at once.
using ChunkSender = async::Sender<AudioChunk>;
using ChunkReceiver = async::Receiver<AudioChunk>;

// The bounded channel between the data callback and the capture task.
inline std::pair<ChunkSender, ChunkReceiver> chunk_channel() {
  return async::make_channel<AudioChunk>(kChunkQueueCapacity);
}

// F: how many device-rate samples beyond the first one a chunk spans, floor(rate × 4096 / 24000).
std::uint64_t chunk_span_samples(std::uint32_t sample_rate);
// Samples per chunk at a device rate: max(1, round((F + 1) / (rate / 24000))).
std::size_t chunk_length(std::uint32_t sample_rate);

// Resamples one block of F + 1 device-rate mono samples into a chunk of `chunk_length` samples.
AudioChunk resample_block(std::span<const float> block, std::uint32_t sample_rate);

// The data callback's own state, one per capture; needs no lock.
class MicChunker {
 public:
  MicChunker(ChunkSender chunk_tx, std::size_t channels, std::uint32_t sample_rate);

  // One buffer of interleaved float samples, `channels` per frame.
  void push(std::span<const float> interleaved);

  std::size_t pending_samples() const { return pending_.size(); }

 private:
  ChunkSender chunk_tx_;
  std::vector<float> pending_;
  std::size_t channels_;
  std::uint32_t sample_rate_;
  std::size_t span_;  // F
};

}  // namespace vrix::realtime
