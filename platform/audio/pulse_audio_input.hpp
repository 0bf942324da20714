#pragma once
// The audio input layer on PulseAudio (also served by PipeWire's PulseAudio server): the default
// source, its native rate and channel count, and a record stream delivered as 32-bit float.
#include <chrono>
#include <memory>

#include "audio/audio_input.hpp"

namespace vrix::platform::audio {

// Any thread. Each call but the stream's callbacks blocks until the sound server answers (each wait
// at most the connect time-out): the callers run the stream's building and release on the blocking
// pool. The data callback runs on the PulseAudio thread-loop's own thread.
class PulseAudioInput final : public AudioInput {
 public:
  // `connect_timeout` bounds every wait for the server.
  explicit PulseAudioInput(std::chrono::milliseconds connect_timeout = std::chrono::seconds(5));

  Result<InputDevice> default_input_device() override;
  InputAccess input_access() override;
  Result<InputConfig> default_input_config(const InputDevice& device) override;
  Result<std::unique_ptr<InputStream>> build_input_stream(const InputDevice& device, std::uint32_t sample_rate,
                                                          std::uint16_t channels, DataCallback on_data,
                                                          ErrorCallback on_error) override;

 private:
  std::chrono::milliseconds timeout_;
};

}  // namespace vrix::platform::audio
