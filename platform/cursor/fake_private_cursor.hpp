#pragma once
// The private cursor with a scripted desktop side, for tests: whether the desktop supports it, and
// which of its calls fail with which code. It counts what happened so tests can check transitions.
// Scripting and reading are safe from any thread; the entry points stay main-thread only.
#include <mutex>

#include "cursor/private_cursor.hpp"

namespace vrix::platform {

struct CursorScript {
  bool supported = true;
  std::optional<int> background_failure;  // setting or clearing the background property
  std::optional<int> hide_failure;        // hiding the system pointer (a start fails)
  std::optional<int> show_failure;        // showing it again (a stop fails, the pointer stays hidden)
};

class FakePrivateCursor final : public PrivateCursor {
 public:
  using PrivateCursor::PrivateCursor;

  void script(CursorScript s);
  // Whether the system pointer is hidden by the module now.
  bool pointer_hidden() const;

 protected:
  bool supported() const override;
  std::string unavailable_text() const override;
  std::optional<int> set_background(bool on) override;
  std::optional<int> hide_pointer() override;
  std::optional<int> show_pointer() override;

 private:
  mutable std::mutex mutex_;
  CursorScript script_;
  bool hidden_ = false;
};

}  // namespace vrix::platform
