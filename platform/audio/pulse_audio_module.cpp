// The PulseAudio input as a module of its own: the program loads it, and with it libpulse and the
// libraries it brings, only once something records or asks for the microphone.
#include "audio/pulse_audio_input.hpp"
#include "audio/audio_module.hpp"

extern "C" __attribute__((visibility("default"))) void vrix_make_audio_input(
    std::chrono::milliseconds connect_timeout, std::shared_ptr<vrix::platform::audio::AudioInput>& out) {
  out = std::make_shared<vrix::platform::audio::PulseAudioInput>(connect_timeout);
}

static_assert(std::is_same_v<decltype(vrix_make_audio_input), vrix::platform::audio::MakeAudioInput>);
