#include "cursor/fake_private_cursor.hpp"

namespace vrix::platform {

void FakePrivateCursor::script(CursorScript s) {
  std::lock_guard l(mutex_);
  script_ = s;
}

bool FakePrivateCursor::pointer_hidden() const {
  std::lock_guard l(mutex_);
  return hidden_;
}

bool FakePrivateCursor::supported() const {
  std::lock_guard l(mutex_);
  return script_.supported;
}

std::string FakePrivateCursor::unavailable_text() const { return kPrivateCursorUnavailable; }

std::optional<int> FakePrivateCursor::set_background(bool) {
  std::lock_guard l(mutex_);
  return script_.background_failure;
}

std::optional<int> FakePrivateCursor::hide_pointer() {
  std::lock_guard l(mutex_);
  if (script_.hide_failure) return script_.hide_failure;
  hidden_ = true;
  return std::nullopt;
}

std::optional<int> FakePrivateCursor::show_pointer() {
  std::lock_guard l(mutex_);
  if (script_.show_failure) return script_.show_failure;
  hidden_ = false;
  return std::nullopt;
}

}  // namespace vrix::platform
