#pragma once
// The private sound server of scripts/test-services.sh (PulseAudio with the null sink "vrix_null" as
// its default output), for the tests that record what is played.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "process/child_process.hpp"

namespace vrix::test {

inline constexpr const char* kNoSoundServer =
    "no sound server: run under scripts/test, or source scripts/test-services.sh and start_test_services first";

inline bool sound_server_available() {
  if (!std::getenv("PULSE_SERVER")) return false;
  auto info = platform::ChildProcess::spawn("/usr/bin/pactl", {"info"});
  return info && info->wait().code == 0;
}

// Plays a sine of `hz` for `seconds` on the default output. sox writes the tone (its PulseAudio driver
// is not always installed) and paplay plays it. Nothing when either fails.
class TonePlayer {
 public:
  TonePlayer(int hz, int seconds)
      : wav_(std::filesystem::temp_directory_path() / ("vrix-tone-" + std::to_string(::getpid()) + ".wav")) {
    auto make = platform::ChildProcess::spawn("/usr/bin/sox", {"-q", "-n", "-r", "48000", "-c", "1", "-b", "16", wav_.string(),
                                                               "synth", std::to_string(seconds), "sine", std::to_string(hz),
                                                               "vol", "0.5"});
    if (!make || make->wait().code != 0) return;
    auto play = platform::ChildProcess::spawn("/usr/bin/paplay", {wav_.string()});
    if (play) player_.emplace(std::move(*play));
  }
  ~TonePlayer() {
    player_.reset();  // killed and reaped
    std::error_code ec;
    std::filesystem::remove(wav_, ec);
  }
  bool playing() const { return player_.has_value(); }

 private:
  std::filesystem::path wav_;
  std::optional<platform::ChildProcess> player_;
};

}  // namespace vrix::test
