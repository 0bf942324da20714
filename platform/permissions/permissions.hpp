#pragma once
// What the desktop lets this program do that a user may have to consent to: read the screen, act as
// an accessibility client (global keys), record from the microphone.
//
// On Linux no one is asked: any X client may read the screen and grab keys, so both hold while the
// X display can be opened; the microphone is the sound server's default input device.
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "audio/audio_input.hpp"
#include "base/async/asio.hpp"

namespace vrix::platform {

class Permissions {
 public:
  virtual ~Permissions() = default;
  virtual bool screen_capture_granted() = 0;
  virtual bool accessibility_granted() = 0;
  // Asks for the microphone. `answer` is called at most once, from any thread, with the desktop's
  // answer (non-zero: granted); a request the desktop drops without answering destroys it unanswered.
  virtual void request_microphone(std::function<void(int granted)> answer) = 0;
};

class LinuxPermissions final : public Permissions {
 public:
  // The microphone request asks `input` whether a default input device exists (none: no), on
  // `blocking_pool` (the runtime's, which outlives this object): the sound server may be slow.
  // In a Wayland session (`wayland`) neither the screen nor the keys can be had; elsewhere both
  // hold while `display_opens` says the X display can be opened (x_display_opens).
  LinuxPermissions(std::shared_ptr<audio::AudioInput> input, asio::thread_pool& blocking_pool, bool wayland,
                   std::function<bool()> display_opens)
      : input_(std::move(input)), blocking_pool_(&blocking_pool), wayland_(wayland),
        display_opens_(std::move(display_opens)) {}
  bool screen_capture_granted() override;
  bool accessibility_granted() override;
  void request_microphone(std::function<void(int granted)> answer) override;

 private:
  std::shared_ptr<audio::AudioInput> input_;
  asio::thread_pool* blocking_pool_;
  bool wayland_;
  std::function<bool()> display_opens_;
};

// For tests: answers as set, and keeps the microphone requests for the test to answer or drop.
class FakePermissions final : public Permissions {
 public:
  bool screen = true;
  bool accessibility = true;
  bool screen_capture_granted() override { return screen; }
  bool accessibility_granted() override { return accessibility; }
  void request_microphone(std::function<void(int granted)> answer) override;
  // The requests not yet taken, oldest first; taking them hands them to the test.
  std::vector<std::function<void(int)>> take_requests();

 private:
  std::mutex mutex_;
  std::vector<std::function<void(int)>> requests_;
};

}  // namespace vrix::platform
