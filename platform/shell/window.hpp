#pragma once
// The window layer: windows with web views, found by label. All of it runs on the main thread.
// The GTK backend shows real windows; the headless backend records what was asked of each window.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"

namespace vrix::shell {

struct WindowOptions {
  std::string label;
  std::string url = "index.html";           // a page path of the embedded front end
  std::optional<std::string> initial_script;  // runs at document start (route hash)
  std::string title;
  double width = 800;
  double height = 600;
  std::optional<double> x, y;
  bool center = false;
  bool resizable = true;
  bool visible = true;
  bool focus = true;
  bool transparent = false;
  bool decorations = true;
  bool always_on_top = false;
  bool visible_on_all_workspaces = false;
  bool skip_taskbar = false;
  bool content_protected = false;  // excluded from screen capture where the desktop can do it
  bool shadow = true;
  bool drag_drop = true;
};

enum class WindowEventKind { focused, unfocused, moved, resized, close_requested, destroyed };

struct WindowEvent {
  WindowEventKind kind;
};

class Window {
 public:
  virtual ~Window() = default;
  virtual const std::string& label() const = 0;

  virtual Result<void> show() = 0;
  virtual Result<void> hide() = 0;
  virtual Result<void> set_focus() = 0;
  virtual Result<void> close() = 0;
  virtual Result<void> center() = 0;
  virtual Result<void> set_position(double x, double y) = 0;
  virtual Result<void> set_size(double width, double height) = 0;
  virtual Result<void> set_always_on_top(bool on) = 0;
  virtual Result<void> set_ignore_cursor_events(bool ignore) = 0;
  // Starts moving the window with the pointer (the page's drag region was pressed).
  virtual Result<void> start_dragging() { return fail("moving a window with the pointer is not available"); }

  virtual bool is_visible() const = 0;
  virtual bool is_focused() const = 0;

  // Desktop-specific window properties that have no common form (panel style, collection behaviour,
  // window level, see-through background). Backends apply what their desktop can and keep every
  // value so that it can be read back.
  virtual Result<void> set_native_property(const std::string& key, json::Value value) = 0;
  virtual std::optional<json::Value> native_property(const std::string& key) const = 0;

  // Runs script in the window's page (no result).
  virtual Result<void> eval(const std::string& script) = 0;

  // Called on the main thread with each event of this window.
  virtual void on_event(std::function<void(const WindowEvent&)> handler) = 0;
};

class WindowBackend {
 public:
  virtual ~WindowBackend() = default;
  // Creates a window; fails when the label is taken.
  virtual Result<std::shared_ptr<Window>> create(const WindowOptions& options) = 0;
  virtual std::shared_ptr<Window> find(const std::string& label) const = 0;
  virtual std::vector<std::string> labels() const = 0;
};

}  // namespace vrix::shell
