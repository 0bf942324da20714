#pragma once
// The audio chunk format shared by every capture (microphone and system audio, listen session and
// audio check): one channel, 24,000 samples per second, signed 16-bit little-endian samples; its level;
// the level event; and the append message that carries a chunk to the realtime service.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "page_events.hpp"
#include "realtime/realtime_state.hpp"

namespace vrix::shell {
class Application;
class EventBus;
}  // namespace vrix::shell

namespace vrix::realtime {

inline constexpr std::uint32_t kChunkSampleRate = 24'000;
// The microphone's level, or null for a level that could not be measured.
inline constexpr PageEvent<std::optional<double>> kMicLevelEvent{"realtime:mic-level"};
inline constexpr std::string_view kAppendEventType = "input_audio_buffer.append";
// A level at or above this counts as sound in an audio check.
inline constexpr double kDetectedLevel = 0.005;

using AudioChunk = std::vector<std::int16_t>;

// A float sample in [-1, 1] (clamped first) as a 16-bit sample: negative values scale by 32768,
// others by 32767, rounded to nearest with halves away from zero. Not-a-number becomes 0 (converting
// NaN to an integer is undefined). Inline: it runs for every sample on the audio thread.
inline std::int16_t float_to_sample(double x) {
  if (std::isnan(x)) return 0;
  x = std::clamp(x, -1.0, 1.0);
  const double scaled = x < 0 ? x * 32768.0 : x * 32767.0;
  // Nearest with halves away from zero, inline for every sample: the truncation, then its
  // remainder, which is exact (below 1 in size and of the same sign as the value).
  auto whole = static_cast<std::int32_t>(scaled);
  const double rest = scaled - whole;
  if (rest >= 0.5) ++whole;
  else if (rest <= -0.5) --whole;
  return static_cast<std::int16_t>(std::clamp(whole, -32768, 32767));
}

// min(sqrt(mean of the squared samples) / 32767, 1.0); 0 for an empty chunk.
double chunk_level(std::span<const std::int16_t> samples);
// The same level over raw little-endian 16-bit bytes: floor(n / 2) whole samples; a trailing odd byte
// takes no part.
double pcm16_level(std::span<const std::uint8_t> bytes);

// The chunk's samples as bytes, low byte first.
std::vector<std::uint8_t> chunk_bytes(std::span<const std::int16_t> samples);

// The serialised append event for raw chunk bytes (sorted member names, no spaces):
// {"audio":"<padded standard base64>","type":"input_audio_buffer.append"}.
std::string append_message_text(std::span<const std::uint8_t> pcm_bytes);
std::string append_message_text(std::span<const std::int16_t> samples);
// The append event as a text message for the writer channel, from samples or from raw chunk bytes.
WsMessage append_message(std::span<const std::int16_t> samples);
WsMessage append_message(std::span<const std::uint8_t> pcm_bytes);

// Emits "realtime:mic-level" to every window: the level as a number, null when it is not finite.
void emit_mic_level(shell::EventBus& events, double level);
void emit_mic_level(shell::Application& app, double level);

}  // namespace vrix::realtime

namespace vrix::realtime {

// Check mode: one chunk's level becomes the check's current level; any chunk marks audio as received,
// and a level of kDetectedLevel or more marks sound as detected for the rest of the check.
inline void record_check_level(AudioCheckStatus& check, double level) {
  check.level = level;
  check.received = true;
  if (level >= kDetectedLevel) check.detected = true;
}

}  // namespace vrix::realtime
