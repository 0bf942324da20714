#pragma once
// A scripted audio input for tests and for running the program without a sound server: chosen rate,
// channel count and buffer size; silence, a tone or a WAV file as the samples; and the failures a real
// device shows (none present, a 16-bit default, a configuration, build or start error, an error after
// some buffers, a device that delivers nothing).
//
// Buffers are delivered either in real time by a thread of the fake (as a device would) or only when
// the test calls `deliver`, on the test's thread, so that tests decide exactly what arrives when.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "audio/audio_input.hpp"

namespace vrix::platform::audio {

struct FakeAudioScript {
  enum class Source { silence, tone, wav, nothing };
  enum class Pacing { real_time, manual };

  std::uint32_t sample_rate = 48'000;
  std::uint16_t channels = 2;
  std::size_t buffer_frames = 512;
  Source source = Source::tone;
  double tone_hz = 440.0;
  double tone_amplitude = 0.5;
  // For Source::wav: a 16-bit PCM or 32-bit float WAV file, played in a loop; its rate and channel
  // count replace the two above.
  std::string wav_path;
  Pacing pacing = Pacing::real_time;

  bool no_device = false;
  // The sound server refuses this client: no device, and the refusal told apart.
  bool refuse_client = false;
  // Run at the start of each default-device query, on the caller's thread (a test holds it there
  // to stand for a server that does not answer).
  std::function<void()> on_device_query;
  bool default_format_i16 = false;
  std::optional<std::string> config_error;
  std::optional<std::string> build_error;
  std::optional<std::string> start_error;
  // The stream reports `error_text` after this many buffers and delivers nothing more.
  std::optional<std::size_t> error_after_buffers;
  std::string error_text = "the device is no longer available";

  // Run inside the build of a stream (before it succeeds or fails) and after a stream was released,
  // on the caller's thread: tests use them to act at exactly that point of a capture.
  std::function<void()> on_build;
  std::function<void()> on_release;
};

// Reads the development setting VRIX_DEV_FAKE_AUDIO: "tone", "silence", "nothing" or "wav:PATH".
Result<FakeAudioScript> fake_audio_script_from_text(std::string_view text);

// The samples of a WAV file as interleaved floats, with its rate and channel count.
struct WavSamples {
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 0;
  std::vector<float> samples;
};
Result<WavSamples> read_wav_file(const std::string& path);

class FakeAudioInput final : public AudioInput {
 public:
  explicit FakeAudioInput(FakeAudioScript script);
  ~FakeAudioInput() override;

  Result<InputDevice> default_input_device() override;
  InputAccess input_access() override;
  Result<InputConfig> default_input_config(const InputDevice& device) override;
  Result<std::unique_ptr<InputStream>> build_input_stream(const InputDevice& device, std::uint32_t sample_rate,
                                                          std::uint16_t channels, DataCallback on_data,
                                                          ErrorCallback on_error) override;

  // Delivers `buffers` buffers of the script's source through the running stream, on the calling
  // thread. Returns how many were delivered (0 when no stream runs).
  std::size_t deliver(std::size_t buffers = 1);
  // Delivers one buffer of exactly these interleaved samples.
  bool deliver_samples(const std::vector<float>& interleaved);
  // Reports a stream error through the running stream's error callback.
  bool raise_error(const std::string& text);

  bool running() const;
  // Waits until a stream runs (true) or `timeout` passes.
  bool wait_running(std::chrono::milliseconds timeout) const;
  // Waits until the started stream has been released (true) or `timeout` passes.
  bool wait_released(std::chrono::milliseconds timeout) const;
  std::size_t streams_built() const;
  std::size_t streams_released() const;
  std::size_t buffers_delivered() const;

  struct Core;

 private:
  std::shared_ptr<Core> core_;
};

}  // namespace vrix::platform::audio
