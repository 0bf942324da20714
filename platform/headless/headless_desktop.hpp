#pragma once
// The desktop backend without a display: a queue-driven main loop, windows that record what was
// asked of them, and events handed to a sink. Used by `vrix --headless` and by the tests.
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <thread>

#include "shell/application.hpp"

namespace vrix::headless {

// One ordered record of what the desktop was asked and what it delivered, across all windows:
// "{label} {operation}" for window operations, "app {request}" for application requests and
// "event {target or *} {name} {payload}" for events handed to the pages. Tests read orders on it.
class Journal {
 public:
  void add(std::string entry);
  std::vector<std::string> entries() const;
  // The entries that start with `prefix`.
  std::vector<std::string> starting_with(std::string_view prefix) const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> entries_;
};

// How an application icon is written in the journal: "icon default", or "icon png:{digest}" with
// a 64-bit FNV-1a digest of the bytes in hexadecimal.
std::string icon_entry(std::optional<std::span<const std::uint8_t>> png);

class MainLoop final : public async::MainThread {
 public:
  // Bound to the loop's thread while `run` runs.
  std::shared_ptr<const shell::WindowThread> window_thread() const { return window_thread_; }
  bool post(std::function<void()> f) override;
  bool is_current() const override;

  int run(std::function<void()> on_ready);
  void quit(int code);
  // While set, every post is refused as after the loop's end (tests of a refused post).
  void refuse_posts(bool refuse);
  bool accepts_posts() const;
  // While set, posts are taken and then dropped without running (a closure the loop lost).
  void drop_posts(bool drop);

 private:
  std::shared_ptr<shell::WindowThread> window_thread_ = std::make_shared<shell::WindowThread>();
  bool refuse_ = false;
  bool drop_ = false;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  std::thread::id thread_;
  bool running_ = false;
  bool ended_ = false;
  bool quit_ = false;
  int code_ = 0;
};

// The displays the headless desktop pretends to have, shared by its windows; tests change them.
// By default one 1920 x 1080 display at scale 1 whose top 30 pixels are a panel.
struct ScreenSetup {
  double scale_factor = 1;  // of every window
  std::vector<shell::Monitor> monitors = {shell::Monitor{"Headless-1", {0, 0}, {1920, 1080}, {0, 30}, {1920, 1050}, 1}};
  std::size_t primary = 0;
  // Every geometry query fails with this text while it is set.
  std::optional<std::string> query_failure;
};

class Screens {
 public:
  ScreenSetup get() const;
  void set(ScreenSetup setup);

 private:
  mutable std::mutex mutex_;
  ScreenSetup setup_;
};

// A recorded window: its options and every state change asked of it. Geometry: its logical
// position (0, 0 until set) and size, times the scale factor of the screens; no frame.
class Window final : public shell::Window {
 public:
  // Every window method checks that it runs on the thread `thread` binds (see `WindowThread`).
  Window(shell::WindowOptions options, std::function<void(const std::string&)> on_close,
         std::shared_ptr<const Screens> screens = std::make_shared<Screens>(),
         std::shared_ptr<Journal> journal = std::make_shared<Journal>(),
         std::shared_ptr<const shell::WindowThread> thread = std::make_shared<shell::WindowThread>());

  const std::string& label() const override { return options_.label; }
  Result<void> show() override;
  Result<void> hide() override;
  Result<void> set_focus() override;
  Result<void> close() override;
  Result<void> center() override;
  Result<void> set_position(double x, double y) override;
  Result<void> set_size(double width, double height) override;
  Result<void> set_always_on_top(bool on) override;
  Result<void> set_ignore_cursor_events(bool ignore) override;
  Result<void> start_dragging() override;
  Result<void> set_physical_position(shell::PhysicalPosition position) override;
  Result<void> add_child(const std::shared_ptr<shell::Window>& child) override;
  Result<void> remove_child(const std::shared_ptr<shell::Window>& child) override;
  std::vector<std::string> children() const override;
  bool is_visible() const override;
  bool is_focused() const override;
  Result<double> scale_factor() const override;
  Result<shell::PhysicalSize> inner_size() const override;
  Result<shell::PhysicalSize> outer_size() const override;
  Result<shell::PhysicalPosition> outer_position() const override;
  Result<std::optional<shell::Monitor>> current_monitor() const override;
  Result<std::optional<shell::Monitor>> primary_monitor() const override;
  Result<void> update_style(const shell::WindowStyle& change) override;
  shell::WindowStyle style() const override;
  Result<void> eval(const std::string& script) override;
  void on_event(std::function<void(const shell::WindowEvent&)> handler) override;

  // What tests read back.
  shell::WindowOptions options() const;
  std::vector<std::string> operations() const;   // "show", "hide", "focus", ... in order
  std::vector<std::string> scripts() const;
  // What `is_focused` and `children` answer, for tests on any thread.
  bool recorded_focus() const;
  std::vector<std::string> recorded_children() const;
  // The style as the window holds it (what `style` answers, for tests on any thread).
  shell::WindowStyle recorded_style() const;
  // Every style field written, in order, as `WindowStyle::describe` writes it.
  std::vector<std::string> style_writes() const;
  bool ignores_cursor_events() const;
  // Delivers a window event to the handlers, as the desktop would (main thread).
  void simulate(shell::WindowEventKind kind);
  // This window's own scale factor in place of the screens' (nothing: the screens' again).
  void set_own_scale_factor(std::optional<double> scale);
  // Makes one request of this window fail with `text` until it is cleared (nothing). Requests:
  // "scale_factor", "outer_size", "outer_position", "current_monitor", "set_position", "set_size",
  // "set_physical_position", "add_child", "remove_child", "style <field>" (the first word of the field's `describe` line); "is_visible"
  // answers false whatever the window shows.
  void inject_failure(const std::string& request, std::optional<std::string> text);

 private:
  void record(std::string op);
  // The injected failure of `request`, if any (mutex held).
  std::optional<std::string> injected(const std::string& request) const;
  double scale_locked(const ScreenSetup& setup) const;
  // Moves the children by a physical offset after this window moved (mutex not held).
  void carry_children(double dx, double dy);
  // Moved by its parent by a physical offset.
  void carried(double dx, double dy);
  std::vector<std::weak_ptr<Window>> children_;
  std::optional<double> own_scale_;
  std::map<std::string, std::string> failures_;
  // The screens as a query sees them, or the failure of the query.
  Result<ScreenSetup> query() const;
  std::shared_ptr<const Screens> screens_;
  std::shared_ptr<Journal> journal_;
  std::shared_ptr<const shell::WindowThread> thread_;
  mutable std::mutex mutex_;
  shell::WindowOptions options_;
  bool focused_ = false;
  bool closed_ = false;
  bool ignore_cursor_ = false;
  std::vector<std::string> operations_;
  std::vector<std::string> scripts_;
  shell::WindowStyle style_;
  std::vector<std::string> style_writes_;
  std::vector<std::function<void(const shell::WindowEvent&)>> handlers_;
  std::function<void(const std::string&)> on_close_;
};

class WindowBackend final : public shell::WindowBackend {
 public:
  // The windows it makes check their calls against `thread`.
  explicit WindowBackend(std::shared_ptr<const shell::WindowThread> thread = std::make_shared<shell::WindowThread>())
      : thread_(std::move(thread)) {}
  Result<std::shared_ptr<shell::Window>> create(const shell::WindowOptions& options) override;
  std::shared_ptr<shell::Window> find(const std::string& label) const override;
  std::vector<std::string> labels() const override;
  // Creating a window fails while this text is set (tests of failure paths).
  void fail_creation(std::optional<std::string> text);
  // The displays and scale factor every window reports from now on.
  void set_screens(ScreenSetup setup) { screens_->set(std::move(setup)); }
  ScreenSetup screens() const { return screens_->get(); }
  const std::shared_ptr<Journal>& journal() const { return journal_; }

 private:
  std::shared_ptr<Journal> journal_ = std::make_shared<Journal>();
  mutable std::mutex mutex_;
  std::map<std::string, std::shared_ptr<Window>> windows_;
  std::optional<std::string> fail_creation_;
  std::shared_ptr<Screens> screens_ = std::make_shared<Screens>();
  std::shared_ptr<const shell::WindowThread> thread_;
};

class Desktop final : public shell::Desktop {
 public:
  // Events go to `sink` and into the journal.
  explicit Desktop(std::shared_ptr<shell::EventSink> sink);
  async::MainThread& main_thread() override { return loop_; }
  shell::WindowBackend& windows() override { return windows_; }
  WindowBackend& headless_windows() { return windows_; }
  MainLoop& loop() { return loop_; }
  std::shared_ptr<shell::EventSink> event_sink() override { return sink_; }
  int run(std::function<void()> on_ready) override { return loop_.run(std::move(on_ready)); }
  void quit(int code) override { loop_.quit(code); }

  // Journalled as "app activation-policy regular|accessory" and "app icon …" (see `icon_entry`).
  // Both fail while the loop refuses posts (the request cannot reach it) or while a failure is
  // injected for "activation_policy" or "application_icon".
  Result<void> set_activation_policy(shell::ActivationPolicy policy) override;
  shell::ActivationPolicy activation_policy() const override;
  Result<void> set_application_icon(std::optional<std::span<const std::uint8_t>> png) override;
  // Journalled as "app hide" and "app show", after the windows' own "hide" and "show". Both fail
  // like the requests above, for "application_hide" and "application_show".
  Result<void> hide_application() override;
  Result<void> show_application() override;
  // The bytes of the icon last set; nothing for the program's own.
  std::optional<std::vector<std::uint8_t>> application_icon() const;
  void inject_failure(const std::string& request, std::optional<std::string> text);

  Journal& journal() { return *windows_.journal(); }

 private:
  Result<void> request(const std::string& name);
  MainLoop loop_;
  WindowBackend windows_;
  std::shared_ptr<shell::EventSink> sink_;
  mutable std::mutex mutex_;
  shell::ActivationPolicy policy_ = shell::ActivationPolicy::regular;
  std::optional<std::vector<std::uint8_t>> icon_;
  std::map<std::string, std::string> failures_;
  std::vector<std::string> hidden_by_app_;  // labels, in the order they were hidden
};

}  // namespace vrix::headless
