#pragma once
// The PulseAudio input's module: its file and its entry point, for the program that loads it and the
// module that defines it. The module and the program are built together, so C++ types may cross.
#include <chrono>
#include <memory>

#include "audio/audio_input.hpp"

namespace vrix::platform::audio {

inline constexpr const char* kAudioModule = "libvrix-audio.so";
inline constexpr const char* kMakeAudioInput = "vrix_make_audio_input";
using MakeAudioInput = void(std::chrono::milliseconds connect_timeout, std::shared_ptr<AudioInput>& out);

}  // namespace vrix::platform::audio
