#include "realtime/mic_chunker.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <thread>

namespace vrix::realtime {
namespace {

using namespace std::chrono_literals;

// A timed receive, awaited on an event loop of the test's own (the capture task runs on the application's).
ChunkReceiver::Timed receive_within(ChunkReceiver& rx, std::chrono::milliseconds limit) {
  asio::io_context io;
  auto got = asio::co_spawn(io, rx.recv_for(limit), asio::use_future);
  io.run();
  return got.get();
}

struct Harness {
  Harness(std::size_t channels, std::uint32_t rate)
      : channel(chunk_channel()), chunker(std::move(channel.first), channels, rate) {}
  std::pair<ChunkSender, ChunkReceiver> channel;
  MicChunker chunker;
  ChunkReceiver& rx() { return channel.second; }
  std::vector<AudioChunk> drain() {
    std::vector<AudioChunk> out;
    while (auto chunk = rx().try_recv()) out.push_back(std::move(*chunk));
    return out;
  }
};

TEST(MicChunker, ChunkSizesFollowTheDeviceRate) {
  struct Case {
    std::uint32_t rate;
    std::uint64_t span;
    std::size_t samples;
  } cases[] = {
      {8000, 1365, 4098},  {16000, 2730, 4097}, {24000, 4096, 4097},
      {44100, 7526, 4096}, {48000, 8192, 4097}, {96000, 16384, 4096},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(chunk_span_samples(c.rate), c.span) << c.rate;
    EXPECT_EQ(chunk_length(c.rate), c.samples) << c.rate;
    // Exactly F + 1 mono frames make one chunk of that size and leave nothing pending.
    Harness h(1, c.rate);
    h.chunker.push(std::vector<float>(c.span, 0.25f));
    EXPECT_TRUE(h.drain().empty()) << c.rate << ": F samples are not enough";
    h.chunker.push(std::vector<float>(1, 0.25f));
    auto chunks = h.drain();
    ASSERT_EQ(chunks.size(), 1u) << c.rate;
    EXPECT_EQ(chunks[0].size(), c.samples) << c.rate;
    EXPECT_EQ(h.chunker.pending_samples(), 0u) << c.rate;
    for (auto s : chunks[0]) ASSERT_EQ(s, 8192) << c.rate << ": a constant stays constant";
  }
}

TEST(MicChunker, FirstChunkAtTheSeventeenthBufferOf512FramesAt48k) {
  Harness h(2, 48000);
  std::vector<float> buffer(512 * 2, 0.0f);
  for (int b = 1; b <= 16; ++b) {
    h.chunker.push(buffer);
    ASSERT_TRUE(h.drain().empty()) << "buffer " << b;
  }
  h.chunker.push(buffer);
  auto chunks = h.drain();
  ASSERT_EQ(chunks.size(), 1u);
  EXPECT_EQ(chunks[0].size(), 4097u);
  EXPECT_EQ(h.chunker.pending_samples(), 511u);
}

TEST(MicChunker, StereoAt48kTakesEveryOtherFrameMean) {
  Harness h(2, 48000);
  std::vector<float> buffer;
  for (std::size_t f = 0; f < 8193; ++f) {
    float left = static_cast<float>(f % 100) / 100.0f;
    buffer.push_back(left);
    buffer.push_back(-left / 2);
  }
  h.chunker.push(buffer);
  auto chunks = h.drain();
  ASSERT_EQ(chunks.size(), 1u);
  for (std::size_t i = 0; i < chunks[0].size(); ++i) {
    float left = static_cast<float>((2 * i) % 100) / 100.0f;
    float mean = (-0.0f + left + (-left / 2)) / 2.0f;
    ASSERT_EQ(chunks[0][i], float_to_sample(mean)) << "sample " << i;
  }
}

TEST(MicChunker, ConvertsOneToOneAt24kMono) {
  Harness h(1, 24000);
  std::vector<float> samples(4097, 0.0f);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Sample 5 reads its neighbour with weight 0, and NaN × 0 is still NaN: it becomes 0 as well.
  const float in[] = {1.0f, -1.0f, 1.5f, 0.5f, -0.5f, 0.25f, nan, 0.25f};
  const std::int16_t out[] = {32767, -32768, 32767, 16384, -16384, 0, 0, 8192};
  std::copy(std::begin(in), std::end(in), samples.begin());
  h.chunker.push(samples);
  auto chunks = h.drain();
  ASSERT_EQ(chunks.size(), 1u);
  for (std::size_t i = 0; i < std::size(out); ++i) EXPECT_EQ(chunks[0][i], out[i]) << "sample " << i;
}

TEST(MicChunker, NotANumberZeroesEverySampleInterpolatedFromIt) {
  // At 44.1 kHz the output sample 1 lies between device samples 1 and 2.
  Harness h(1, 44100);
  std::vector<float> samples(7527, 0.5f);
  samples[2] = std::numeric_limits<float>::quiet_NaN();
  h.chunker.push(samples);
  auto chunks = h.drain();
  ASSERT_EQ(chunks.size(), 1u);
  EXPECT_EQ(chunks[0][0], 16384);
  EXPECT_EQ(chunks[0][1], 0);
  EXPECT_EQ(chunks[0][2], 16384);
}

TEST(MicChunker, IgnoresTheOddTrailingStereoSample) {
  Harness h(2, 48000);
  std::vector<float> first(2 * 100 + 1, 0.0f);
  first.back() = 1.0f;  // the lone sample of an incomplete frame
  h.chunker.push(first);
  EXPECT_EQ(h.chunker.pending_samples(), 100u);
  // Not carried into the next buffer: were it paired with the next sample, frame 100 (output 50) would
  // hold 0.5.
  h.chunker.push(std::vector<float>(2 * 8093, 0.0f));
  auto chunks = h.drain();
  ASSERT_EQ(chunks.size(), 1u);
  for (std::size_t i = 0; i < chunks[0].size(); ++i) ASSERT_EQ(chunks[0][i], 0) << "sample " << i;
}

TEST(MicChunker, LastSampleAt8kHoldsTheFinalFrame) {
  Harness h(1, 8000);
  std::vector<float> samples(1366, 0.0f);
  samples[1365] = 1.0f;
  h.chunker.push(samples);
  auto chunks = h.drain();
  ASSERT_EQ(chunks.size(), 1u);
  ASSERT_EQ(chunks[0].size(), 4098u);
  // Output 4097 lies at device position 1365.67, past F: it takes x[F] alone.
  EXPECT_EQ(chunks[0][4097], 32767);
  EXPECT_EQ(chunks[0][4095], 32767);  // position 1365 exactly
  EXPECT_EQ(chunks[0][4094], float_to_sample(2.0 / 3.0));
}

// The conversion as first written: double interpolation at every position and std::round.
AudioChunk reference_chunk(const std::vector<float>& x, std::uint32_t rate) {
  const std::size_t span = x.size() - 1;
  const double ratio = double(rate) / 24000.0;
  AudioChunk out(chunk_length(rate));
  for (std::size_t i = 0; i < out.size(); ++i) {
    const double p = double(i) * ratio;
    const auto j = std::min(static_cast<std::size_t>(p), span);
    const std::size_t k = std::min(j + 1, span);
    const double t = p - double(static_cast<std::size_t>(p));
    double v = double(x[k]) * t + (1.0 - t) * double(x[j]);
    if (std::isnan(v)) {
      out[i] = 0;
      continue;
    }
    v = std::clamp(v, -1.0, 1.0);
    out[i] = static_cast<std::int16_t>(std::clamp(std::round(v < 0 ? v * 32768.0 : v * 32767.0), -32768.0, 32767.0));
  }
  return out;
}

TEST(MicChunker, EveryRateGivesTheSamplesOfTheDoubleFormula) {
  // Noise, values that scale to exact halves, the ends of the range and beyond, and samples that are
  // not numbers or infinite, which zero every sample they take part in.
  const float specials[] = {0.5f / 32767.0f, -0.5f / 32768.0f, 1.5f / 32767.0f, -2.5f / 32768.0f, 1.0f, -1.0f,
                            1.25f, -3.0f, -0.0f, 1e-30f, std::numeric_limits<float>::quiet_NaN(),
                            std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()};
  for (std::uint32_t rate : {8000u, 16000u, 24000u, 44100u, 48000u, 96000u}) {
    std::vector<float> block(chunk_span_samples(rate) + 1);
    std::uint32_t seed = rate;
    for (std::size_t i = 0; i < block.size(); ++i) {
      seed = seed * 1664525u + 1013904223u;
      block[i] = i % 7 == 3 ? specials[(i / 7) % std::size(specials)] : float(int(seed >> 8) - (1 << 23)) / float(1 << 23);
    }
    EXPECT_EQ(resample_block(block, rate), reference_chunk(block, rate)) << rate << " Hz";
  }
}

TEST(ChunkChannel, NinthChunkIsDroppedWhenNobodyReads) {
  auto [tx, rx] = chunk_channel();
  for (int i = 0; i < 8; ++i) EXPECT_EQ(tx.try_send(AudioChunk(1, static_cast<std::int16_t>(i))), async::SendStatus::sent);
  EXPECT_EQ(tx.try_send(AudioChunk(1, 99)), async::SendStatus::full);
  for (int i = 0; i < 8; ++i) {
    auto r = receive_within(rx, 0ms);
    ASSERT_TRUE(r.value) << "chunk " << i;
    EXPECT_EQ((*r.value)[0], i) << "first in, first out";
  }
  auto quiet = receive_within(rx, 1ms);
  EXPECT_FALSE(quiet.value) << "the ninth chunk was not queued";
  EXPECT_TRUE(quiet.timed_out);
}

TEST(ChunkChannel, QueuedChunksComeBeforeTheDisconnection) {
  auto channel = chunk_channel();
  auto rx = std::move(channel.second);
  {
    auto tx = std::move(channel.first);
    EXPECT_EQ(tx.try_send(AudioChunk{7}), async::SendStatus::sent);
  }
  EXPECT_TRUE(receive_within(rx, 0ms).value);
  auto end = receive_within(rx, 1h);
  EXPECT_FALSE(end.value);
  EXPECT_FALSE(end.timed_out) << "a disconnection ends the wait at once";
}

TEST(ChunkChannel, SendFailsOnceTheReceiverIsGone) {
  auto channel = chunk_channel();
  auto tx = std::move(channel.first);
  { auto rx = std::move(channel.second); }
  EXPECT_EQ(tx.try_send(AudioChunk{1}), async::SendStatus::closed);
}

// A stop closes the receiving end: what is queued is dropped, a waiting receive ends at once and the
// data callback's later sends fail.
TEST(ChunkChannel, AStopDropsTheQueuedChunksAndWakesTheWait) {
  {
    auto [tx, rx] = chunk_channel();
    EXPECT_EQ(tx.try_send(AudioChunk{1}), async::SendStatus::sent);
    rx.close();
    auto stopped = receive_within(rx, 1h);
    EXPECT_FALSE(stopped.value) << "the queued chunk is dropped";
    EXPECT_FALSE(stopped.timed_out);
    EXPECT_EQ(tx.try_send(AudioChunk{2}), async::SendStatus::closed);
  }
  // A receive already waiting (for an hour) on the capture's own loop ends when another thread stops it.
  auto [tx, rx] = chunk_channel();
  asio::io_context io;
  auto waiting = asio::co_spawn(io, rx.recv_for(1h), asio::use_future);
  std::thread loop([&io] { io.run(); });
  rx.close();
  loop.join();
  auto stopped = waiting.get();
  EXPECT_FALSE(stopped.value);
  EXPECT_FALSE(stopped.timed_out);
}

}  // namespace
}  // namespace vrix::realtime
