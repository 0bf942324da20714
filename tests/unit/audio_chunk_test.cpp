/*
 * Checks how microphone samples become what is sent and shown: doubles are turned into 16-bit
 * samples, samples into little-endian bytes, and bytes into a base64 append message. A loudness
 * level is worked out from either samples or raw bytes and must agree between the two. That level
 * then goes out as a window event, or into an audio check's status, where the latest level
 * replaces the previous one but detection sticks.
 */
#include "realtime/audio_chunk.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/base64.hpp"
#include "base/json.hpp"
#include "shell/event_bus.hpp"

namespace vrix::realtime {
namespace {

// The two signs use different factors because 16 bits reach -32768 but only 32767. So 0.5 gives
// 16383.5, which rounds to 16384, while -0.5 gives exactly -16384. Input beyond full scale,
// infinities included, is clamped rather than wrapped, and NaN becomes silence.
TEST(AudioChunk, FloatToSampleScalesNegativeBy32768AndRoundsHalvesAway) {
  struct Case {
    double in;
    std::int16_t out;
  } cases[] = {
      {1.0, 32767},   {-1.0, -32768}, {1.5, 32767},   {-7.0, -32768}, {0.5, 16384},  // 16383.5 → away from zero
      {-0.5, -16384}, {0.0, 0},       {-0.0, 0},      {1e-9, 0},      {-1.0 / 32768.0, -1},
      {std::numeric_limits<double>::infinity(), 32767}, {-std::numeric_limits<double>::infinity(), -32768},
  };
  for (const auto& c : cases) EXPECT_EQ(float_to_sample(c.in), c.out) << "input " << c.in;
  EXPECT_EQ(float_to_sample(std::numeric_limits<double>::quiet_NaN()), 0);
}

// For {3, -4} the mean square is (9 + 16) / 2 = 12.5, and its root is divided by 32767. An empty
// chunk must give 0 and not divide by its zero length.
TEST(AudioChunk, LevelIsCappedRootMeanSquareOverFullScale) {
  struct Case {
    AudioChunk samples;
    double level;
  } cases[] = {
      {{}, 0.0},
      {AudioChunk(4097, 0), 0.0},
      {AudioChunk(4097, 32767), 1.0},
      {AudioChunk(4097, -32768), 1.0},  // the extra step of -32768 is capped
      {{3, -4}, std::sqrt(12.5) / 32767.0},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(chunk_level(c.samples), c.level);
    auto bytes = chunk_bytes(c.samples);
    EXPECT_DOUBLE_EQ(pcm16_level(bytes), c.level) << "same level from the raw bytes";
  }
}

TEST(AudioChunk, Pcm16LevelIgnoresATrailingOddByte) {
  // Low byte first, 0x00 0x80 is 0x8000, or -32768. Counting the stray 0xff as a second sample
  // would pull the level below 1.0.
  std::vector<std::uint8_t> bytes = {0x00, 0x80, 0xff};  // -32768, then half a sample
  EXPECT_DOUBLE_EQ(pcm16_level(bytes), 1.0);
  EXPECT_DOUBLE_EQ(pcm16_level(std::vector<std::uint8_t>{0x7f}), 0.0);
}

TEST(AudioChunk, AppendTextIsByteExact) {
  // In two's complement -2 is 0xfffe, so its bytes are fe ff; the four bytes encode to AQD+/w==.
  AudioChunk samples = {1, -2};
  auto bytes = chunk_bytes(samples);
  EXPECT_EQ(bytes, (std::vector<std::uint8_t>{0x01, 0x00, 0xfe, 0xff}));
  EXPECT_EQ(append_message_text(samples), R"({"audio":"AQD+/w==","type":"input_audio_buffer.append"})");
  auto message = append_message(samples);
  EXPECT_EQ(message.kind, WsMessage::Kind::text);
  EXPECT_EQ(message.text, R"({"audio":"AQD+/w==","type":"input_audio_buffer.append"})");
  EXPECT_EQ(append_message(std::span<const std::uint8_t>(bytes)), message) << "raw bytes give the same message";
  EXPECT_EQ(append_message_text(std::span<const std::uint8_t>()), R"({"audio":"","type":"input_audio_buffer.append"})");
}

TEST(AudioChunk, AppendTextRoundTripsALongChunk) {
  AudioChunk samples(4097);
  // The unsigned sum wraps and the cast keeps the low 16 bits, so the ramp starts at -30000 and
  // passes through both signs several times.
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::int16_t>(i * 37 - 30000);
  auto text = append_message_text(samples);
  const std::string head = R"({"audio":")", tail = R"(","type":"input_audio_buffer.append"})";
  ASSERT_TRUE(text.starts_with(head) && text.ends_with(tail));
  auto decoded = base64::decode(text.substr(head.size(), text.size() - head.size() - tail.size()));
  ASSERT_TRUE(decoded);
  EXPECT_EQ(*decoded, chunk_bytes(samples));
  // Building the same event through the JSON writer pins the key order and escaping of the
  // directly assembled text.
  json::Value event = {{"type", "input_audio_buffer.append"}, {"audio", base64::encode(chunk_bytes(samples))}};
  EXPECT_EQ(text, json::write(event)) << "the same bytes as the JSON writer's";
}

TEST(AudioChunk, MicLevelEventCarriesTheNumberOrNull) {
  shell::EventBus bus;
  auto sink = std::make_shared<shell::RecordingEventSink>();
  bus.add_sink(sink);
  emit_mic_level(bus, 0.25);
  emit_mic_level(bus, 0.0);
  // JSON has no NaN or infinity, so these must arrive as null for the payload to stay parseable.
  emit_mic_level(bus, std::numeric_limits<double>::quiet_NaN());
  emit_mic_level(bus, std::numeric_limits<double>::infinity());
  auto events = sink->named("realtime:mic-level");
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].payload.text, "0.25");
  EXPECT_FALSE(events[0].target.has_value()) << "sent to every window";
  EXPECT_EQ(json::parse(events[1].payload.text)->value, json::Value(0.0));
  EXPECT_EQ(events[2].payload.text, "null");
  EXPECT_EQ(events[3].payload.text, "null");
}

TEST(AudioChunk, CheckLevelDetectsFromExactlyTheThresholdAndNeverForgets) {
  AudioCheckStatus check{.active = true};
  record_check_level(check, 0.004999);
  EXPECT_TRUE(check.received);
  EXPECT_FALSE(check.detected);
  record_check_level(check, 0.005);
  EXPECT_TRUE(check.detected);
  record_check_level(check, 0.0);
  EXPECT_TRUE(check.detected) << "detection never goes back";
  EXPECT_EQ(check.level, 0.0);
}

}  // namespace
}  // namespace vrix::realtime
