#pragma once
// The private cursor: a substitute pointer drawn in a window that screen capture leaves out, while
// the system pointer is hidden, so the user sees a pointer and a shared screen shows none.
//
// The module is driven through three entry points, `init` (with the change callback), `toggle` and
// `shutdown`, each only on the main thread: a call from another thread is a caller bug and throws
// std::logic_error("Cursor bridge requires the main thread"). Every transition ends with one or two
// calls of the change callback, synchronously inside the entry point, on the main thread; the
// callback must not call back into the entry points.
//
// The state machine is shared by every desktop; what differs is the desktop's side (whether it can
// keep a window out of capture at all, hiding and showing the system pointer, the property that
// lets the program drive the pointer while another program is in front), which subclasses give.
#include <functional>
#include <optional>
#include <string>

namespace vrix::platform {

// enabled, supported, the error of the latest change or null (valid only during the call).
using CursorChangedFn = void (*)(bool enabled, bool supported, const char* error);

inline constexpr const char* kCursorNeedsMainThread = "Cursor bridge requires the main thread";

class PrivateCursor {
 public:
  // `is_main_thread` answers whether the calling thread is the event loop's.
  explicit PrivateCursor(std::function<bool()> is_main_thread);
  virtual ~PrivateCursor() = default;
  PrivateCursor(const PrivateCursor&) = delete;
  PrivateCursor& operator=(const PrivateCursor&) = delete;

  // Takes the callback (replacing an earlier one) and publishes the current state once.
  void init(CursorChangedFn changed);
  // Stops the cursor when it holds the pointer hidden or the background property, else starts it.
  // Before `init` it does nothing.
  void toggle();
  // Stops the cursor (which publishes even when it was off). Before `init` it does nothing.
  void shutdown();

 protected:
  // The desktop's side. A failing call answers its error code.
  virtual bool supported() const = 0;
  // The text of a start on a desktop that cannot do it.
  virtual std::string unavailable_text() const = 0;
  virtual std::optional<int> set_background(bool on) = 0;
  virtual std::optional<int> hide_pointer() = 0;
  virtual std::optional<int> show_pointer() = 0;

 private:
  void require_main_thread() const;
  void publish() const;
  bool start();
  bool stop();
  bool set_background_owned(bool on);

  std::function<bool()> is_main_thread_;
  bool created_ = false;
  CursorChangedFn changed_ = nullptr;
  std::optional<std::string> error_;
  bool hide_owned_ = false;
  bool background_owned_ = false;
};

// Linux: X11 has no way to keep one window out of a screen capture, which is the whole point of
// the substitute pointer, so the module stays as on a system without the private functions:
// unsupported, every start fails with "Private cursor control is unavailable on this desktop".
class LinuxPrivateCursor final : public PrivateCursor {
 public:
  using PrivateCursor::PrivateCursor;

 protected:
  bool supported() const override { return false; }
  std::string unavailable_text() const override;
  std::optional<int> set_background(bool) override;
  std::optional<int> hide_pointer() override;
  std::optional<int> show_pointer() override;
};

inline constexpr const char* kPrivateCursorUnavailable = "Private cursor control is unavailable on this desktop";

}  // namespace vrix::platform
