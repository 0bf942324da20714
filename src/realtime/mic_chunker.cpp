#include "realtime/mic_chunker.hpp"

#include <algorithm>
#include <cmath>

namespace vrix::realtime {

std::uint64_t chunk_span_samples(std::uint32_t sample_rate) {
  return static_cast<std::uint64_t>(sample_rate) * 4096u / kChunkSampleRate;
}

std::size_t chunk_length(std::uint32_t sample_rate) {
  double ratio = static_cast<double>(sample_rate) / static_cast<double>(kChunkSampleRate);
  double taken = static_cast<double>(chunk_span_samples(sample_rate) + 1);
  return static_cast<std::size_t>(std::max(1.0, std::round(taken / ratio)));
}

AudioChunk resample_block(std::span<const float> block, std::uint32_t sample_rate) {
  const std::size_t span = block.size() - 1;  // F
  const double ratio = static_cast<double>(sample_rate) / static_cast<double>(kChunkSampleRate);
  const std::size_t length = chunk_length(sample_rate);
  AudioChunk chunk(length);
  if (sample_rate % kChunkSampleRate == 0) {
    // A whole ratio (24, 48, 96 kHz): every position is a whole sample, t is 0 and the formula
    // below reduces to x[k] * 0 + x[j], kept as such so that a NaN or infinite neighbour still
    // zeroes the sample as it does there.
    const std::size_t step = sample_rate / kChunkSampleRate;
    for (std::size_t i = 0; i < length; ++i) {
      const std::size_t j = std::min(i * step, span);
      const std::size_t k = std::min(j + 1, span);
      chunk[i] = float_to_sample(static_cast<double>(block[k]) * 0.0 + static_cast<double>(block[j]));
    }
    return chunk;
  }
  for (std::size_t i = 0; i < length; ++i) {
    double p = static_cast<double>(i) * ratio;
    // p is never negative, so truncation is the floor.
    auto whole = static_cast<std::size_t>(p);
    auto j = std::min(whole, span);
    std::size_t k = std::min(j + 1, span);
    double t = p - static_cast<double>(whole);
    double s = static_cast<double>(block[k]) * t + (1.0 - t) * static_cast<double>(block[j]);
    chunk[i] = float_to_sample(s);
  }
  return chunk;
}

MicChunker::MicChunker(ChunkSender chunk_tx, std::size_t channels, std::uint32_t sample_rate)
    : chunk_tx_(std::move(chunk_tx)),
      channels_(channels),
      sample_rate_(sample_rate),
      span_(static_cast<std::size_t>(chunk_span_samples(sample_rate))) {
  pending_.reserve(span_ + 1 + 4096);
}

void MicChunker::push(std::span<const float> interleaved) {
  if (channels_ < 2) {
    pending_.insert(pending_.end(), interleaved.begin(), interleaved.end());
  } else {
    const std::size_t frames = interleaved.size() / channels_;
    const auto divisor = static_cast<float>(channels_);
    const std::size_t before = pending_.size();
    pending_.resize(before + frames);
    float* out = pending_.data() + before;
    const float* in = interleaved.data();
    if (channels_ == 2) {
      // -0 + a is a, bit for bit, so the stereo mean needs no separate start: one vector loop.
      for (std::size_t f = 0; f < frames; ++f) out[f] = (in[2 * f] + in[2 * f + 1]) / divisor;
    } else {
      for (std::size_t f = 0; f < frames; ++f) {
        float sum = -0.0f;
        const float* frame = in + f * channels_;
        for (std::size_t c = 0; c < channels_; ++c) sum += frame[c];
        out[f] = sum / divisor;
      }
    }
  }
  std::size_t start = 0;
  while (pending_.size() - start > span_) {
    // A full channel drops the chunk: the audio callback never waits for the capture task.
    (void)chunk_tx_.try_send(resample_block(std::span<const float>(pending_).subspan(start, span_ + 1), sample_rate_));
    start += span_ + 1;
  }
  if (start > 0) pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(start));
}

}  // namespace vrix::realtime
