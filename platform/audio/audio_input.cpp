#include "audio/audio_input.hpp"

#include <cstdio>
#include <cstdlib>

#include "audio/fake_audio_input.hpp"
#include "audio/pulse_audio_input.hpp"

namespace vrix::platform::audio {

std::string_view format_name(SampleFormat format) {
  switch (format) {
    case SampleFormat::f32:
      return "F32";
    case SampleFormat::i16:
      return "I16";
  }
  return "?";
}

std::shared_ptr<AudioInput> audio_input_from_environment() {
  if (const char* fake = std::getenv("VRIX_DEV_FAKE_AUDIO"); fake && *fake) {
    if (auto script = fake_audio_script_from_text(fake)) return std::make_shared<FakeAudioInput>(*script);
    std::fprintf(stderr, "VRIX_DEV_FAKE_AUDIO ignored: unknown source \"%s\"\n", fake);
  }
  return std::make_shared<PulseAudioInput>();
}

}  // namespace vrix::platform::audio
