#include "realtime/audio_chunk.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include "base/base64.hpp"
#include "base/json.hpp"
#include "shell/application.hpp"
#include "shell/event_bus.hpp"

namespace vrix::realtime {

namespace {
double level_from_sum(double sum_of_squares, std::size_t count) {
  double mean = sum_of_squares / static_cast<double>(std::max<std::size_t>(count, 1));
  return std::min(std::sqrt(mean) / 32767.0, 1.0);
}
}  // namespace

double chunk_level(std::span<const std::int16_t> samples) {
  double sum = 0.0;
  for (std::int16_t s : samples) sum += static_cast<double>(s) * static_cast<double>(s);
  return level_from_sum(sum, samples.size());
}

double pcm16_level(std::span<const std::uint8_t> bytes) {
  std::size_t count = bytes.size() / 2;
  double sum = 0.0;
  for (std::size_t i = 0; i < count; ++i) {
    auto s = static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8)));
    sum += static_cast<double>(s) * static_cast<double>(s);
  }
  return level_from_sum(sum, count);
}

std::vector<std::uint8_t> chunk_bytes(std::span<const std::int16_t> samples) {
  std::vector<std::uint8_t> out(samples.size() * 2);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    auto u = static_cast<std::uint16_t>(samples[i]);
    out[2 * i] = static_cast<std::uint8_t>(u & 0xff);
    out[2 * i + 1] = static_cast<std::uint8_t>(u >> 8);
  }
  return out;
}

std::string append_message_text(std::span<const std::uint8_t> pcm_bytes) {
  // Written out directly, byte for byte what the JSON writer makes of {"type", "audio"} (its keys in
  // order): base64 and the event type need no escaping, and the writer's scan of every character of
  // the audio was the largest share of the microphone thread's work per chunk. The audio is encoded
  // in place, so the message is the chunk's only allocation.
  constexpr std::string_view head = R"({"audio":")", middle = R"(","type":")", tail = R"("})";
  const std::size_t audio = base64::encoded_size(pcm_bytes.size());
  std::string out(head.size() + audio + middle.size() + kAppendEventType.size() + tail.size(), '\0');
  char* p = std::copy(head.begin(), head.end(), out.data());
  base64::encode_to(pcm_bytes, p);
  p += audio;
  p = std::copy(middle.begin(), middle.end(), p);
  p = std::copy(kAppendEventType.begin(), kAppendEventType.end(), p);
  std::copy(tail.begin(), tail.end(), p);
  return out;
}

std::string append_message_text(std::span<const std::int16_t> samples) {
  if constexpr (std::endian::native == std::endian::little) {
    // The samples' own bytes are already the chunk's byte order: no copy of them first.
    auto bytes = std::as_bytes(samples);
    return append_message_text(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  } else {
    auto bytes = chunk_bytes(samples);
    return append_message_text(std::span<const std::uint8_t>(bytes));
  }
}

WsMessage append_message(std::span<const std::int16_t> samples) {
  return WsMessage::text_frame(append_message_text(samples));
}

WsMessage append_message(std::span<const std::uint8_t> pcm_bytes) {
  return WsMessage::text_frame(append_message_text(pcm_bytes));
}

void emit_mic_level(shell::EventBus& events, double level) {
  events.emit(kMicLevelEvent(std::isfinite(level) ? std::optional<double>(level) : std::nullopt));
}

void emit_mic_level(shell::Application& app, double level) { emit_mic_level(app.events(), level); }

}  // namespace vrix::realtime
