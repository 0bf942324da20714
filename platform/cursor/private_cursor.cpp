#include "cursor/private_cursor.hpp"

#include <stdexcept>

#include <fmt/format.h>

namespace vrix::platform {

PrivateCursor::PrivateCursor(std::function<bool()> is_main_thread) : is_main_thread_(std::move(is_main_thread)) {}

void PrivateCursor::require_main_thread() const {
  if (!is_main_thread_ || !is_main_thread_()) throw std::logic_error(kCursorNeedsMainThread);
}

void PrivateCursor::init(CursorChangedFn changed) {
  require_main_thread();
  created_ = true;
  changed_ = changed;
  publish();
}

void PrivateCursor::toggle() {
  require_main_thread();
  if (!created_) return;
  if (hide_owned_ || background_owned_) (void)stop();
  else (void)start();
}

void PrivateCursor::shutdown() {
  require_main_thread();
  if (!created_) return;
  (void)stop();
}

void PrivateCursor::publish() const {
  if (!changed_) return;
  changed_(hide_owned_ || background_owned_, supported(), error_ ? error_->c_str() : nullptr);
}

bool PrivateCursor::set_background_owned(bool on) {
  if (auto code = set_background(on)) {
    error_ = fmt::format("Background cursor control failed ({})", *code);
    return false;
  }
  background_owned_ = on;
  return true;
}

bool PrivateCursor::start() {
  error_.reset();
  if (!supported()) {
    error_ = unavailable_text();
    publish();
    return false;
  }
  if (!set_background_owned(true)) {
    publish();
    return false;
  }
  if (auto code = hide_pointer()) {
    // The undoing stop publishes its own outcome; the hide's failure is published after it.
    std::string text = fmt::format("Cursor hide failed ({})", *code);
    (void)stop();
    error_ = std::move(text);
    publish();
    return false;
  }
  hide_owned_ = true;
  publish();
  return true;
}

bool PrivateCursor::stop() {
  error_.reset();
  if (hide_owned_) {
    if (auto code = show_pointer()) error_ = fmt::format("Cursor restore failed ({})", *code);
    else hide_owned_ = false;
  }
  // While the pointer could not be shown again the background property stays, so the substitute
  // keeps following it and the user is never left without a visible pointer.
  if (!hide_owned_ && background_owned_) (void)set_background_owned(false);
  publish();
  return !hide_owned_ && !background_owned_;
}

std::string LinuxPrivateCursor::unavailable_text() const { return kPrivateCursorUnavailable; }
// Never reached: an unsupported desktop fails every start before touching the pointer.
std::optional<int> LinuxPrivateCursor::set_background(bool) { return -1; }
std::optional<int> LinuxPrivateCursor::hide_pointer() { return -1; }
std::optional<int> LinuxPrivateCursor::show_pointer() { return -1; }

}  // namespace vrix::platform
