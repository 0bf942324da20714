#pragma once
// The audio input layer: the default input device, its default configuration, and a float input
// stream with data and error callbacks. The PulseAudio backend serves it on Linux; a scripted fake
// serves tests and development.
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace vrix::platform::audio {

enum class SampleFormat { f32, i16 };

// The short name of a sample format: "F32", "I16".
std::string_view format_name(SampleFormat format);

struct InputDevice {
  std::string name;
};

struct InputConfig {
  std::uint32_t sample_rate = 0;  // whole Hz
  std::uint16_t channels = 0;
  SampleFormat format = SampleFormat::f32;
};

// One buffer of interleaved 32-bit float samples, `channels` per frame. Runs on the layer's
// real-time thread: it must not wait.
using DataCallback = std::function<void(std::span<const float>)>;
// A stream error with a descriptive text (for example the device is gone).
using ErrorCallback = std::function<void(const std::string&)>;

// A built input stream. Destroying it stops and releases it: once the destructor has returned no
// callback runs any more and both callbacks (with what they own) are destroyed.
class InputStream {
 public:
  virtual ~InputStream() = default;
  // Begins the callbacks; a failure comes with a descriptive text.
  virtual Result<void> start() = 0;
};

// Whether this program may record: the sound server has a default input device for it, refuses
// this client (an access error), or has no device (or cannot be reached).
enum class InputAccess { available, refused, absent };

class AudioInput {
 public:
  virtual ~AudioInput() = default;
  // The device the system uses for input; a failure means there is none.
  virtual Result<InputDevice> default_input_device() = 0;
  // As above, with a refusal of this client told apart from the rest.
  virtual InputAccess input_access() { return default_input_device() ? InputAccess::available : InputAccess::absent; }
  // Its default sample rate, channel count and sample format.
  virtual Result<InputConfig> default_input_config(const InputDevice& device) = 0;
  // A stream of 32-bit float interleaved samples on the device with that rate and channel count and
  // the system's default buffer size.
  virtual Result<std::unique_ptr<InputStream>> build_input_stream(const InputDevice& device, std::uint32_t sample_rate,
                                                                  std::uint16_t channels, DataCallback on_data,
                                                                  ErrorCallback on_error) = 0;
};


}  // namespace vrix::platform::audio
