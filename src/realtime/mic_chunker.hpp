#pragma once
// The microphone's data-callback side: downmix to mono, cut the device-rate samples into blocks that
// each make one 24 kHz chunk, resample by linear interpolation, convert to 16-bit, and hand the chunk
// to the capture thread through a small bounded queue that never makes the audio callback wait.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "realtime/audio_chunk.hpp"

namespace vrix::realtime {

inline constexpr std::size_t kChunkQueueCapacity = 8;

namespace detail {
struct ChunkQueue {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<AudioChunk> chunks;
  bool sender_gone = false;
  bool receiver_gone = false;
  // The capture was told to stop: the receiver wakes at once and drops what is queued.
  bool stopped = false;
};
}  // namespace detail

// The sending end, owned by the data callback. Dropping it disconnects the channel.
class ChunkSender {
 public:
  explicit ChunkSender(std::shared_ptr<detail::ChunkQueue> q) : queue_(std::move(q)) {}
  ChunkSender(ChunkSender&&) noexcept = default;
  ChunkSender& operator=(ChunkSender&&) noexcept = default;
  ~ChunkSender();

  // Offers a chunk without waiting: false (chunk dropped) when the queue is full or the receiving
  // end is gone. The lock is held only to move the chunk in.
  bool try_send(AudioChunk chunk);

 private:
  std::shared_ptr<detail::ChunkQueue> queue_;
};

// The receiving end, owned by the capture thread.
class ChunkReceiver {
 public:
  explicit ChunkReceiver(std::shared_ptr<detail::ChunkQueue> q) : queue_(std::move(q)) {}
  ChunkReceiver(ChunkReceiver&&) noexcept = default;
  ChunkReceiver& operator=(ChunkReceiver&&) noexcept = default;
  ~ChunkReceiver();

  enum class Status { chunk, timeout, disconnected, stopped };
  struct Received {
    Status status;
    AudioChunk chunk;
  };
  // Waits up to `timeout` for a chunk. Chunks already queued are delivered before a disconnection;
  // a stop ends the wait at once, queued chunks or not.
  Received recv_for(std::chrono::nanoseconds timeout);
  std::size_t queued() const;

  // Wakes this receiver's wait for good (any thread): every later `recv_for` answers `stopped`.
  class Stopper {
   public:
    void stop() const;

   private:
    friend class ChunkReceiver;
    explicit Stopper(std::shared_ptr<detail::ChunkQueue> q) : queue_(std::move(q)) {}
    std::shared_ptr<detail::ChunkQueue> queue_;
  };
  Stopper stopper() const { return Stopper(queue_); }

 private:
  std::shared_ptr<detail::ChunkQueue> queue_;
};

std::pair<ChunkSender, ChunkReceiver> chunk_channel();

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
