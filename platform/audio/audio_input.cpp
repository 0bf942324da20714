/*
 * Names sample formats with string literals, so returned views stay valid; unlisted values give
 * "?".
 */
#include "audio/audio_input.hpp"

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

}  // namespace vrix::platform::audio
