#pragma once
// The window layer: windows with web views, found by label. All of it runs on the main thread.
// The GTK backend shows real windows; the headless backend records what was asked of each window.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"

namespace vrix::shell {

// Logical pixels: what pages lay out in.
struct LogicalSize {
  double width = 0;
  double height = 0;
  bool operator==(const LogicalSize&) const = default;
};

struct WindowOptions {
  std::string label;
  std::string url = "index.html";           // a page path of the embedded front end
  std::optional<std::string> initial_script;  // runs at document start (route hash)
  std::string title;
  double width = 800;
  double height = 600;
  std::optional<double> x, y;
  std::optional<LogicalSize> min_size;  // the smallest page area the user may size the window to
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

// Device pixels. Logical pixels (what pages lay out in) times the scale factor give physical ones.
struct PhysicalPosition {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const PhysicalPosition&) const = default;
};

struct PhysicalSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const PhysicalSize&) const = default;
};

// One display, in physical pixels: its whole frame and the part windows may use (without panels).
struct Monitor {
  std::string name;
  PhysicalPosition position;
  PhysicalSize size;
  PhysicalPosition work_position;
  PhysicalSize work_size;
  double scale_factor = 1;
  bool operator==(const Monitor&) const = default;
};

// The one conversion of a coordinate to whole pixels: halves away from zero, limited to the 32-bit
// range, NaN as 0.
std::int32_t to_pixel(double value);
// The same for a length (negative lengths are 0).
std::uint32_t to_pixel_length(double value);

// A colour: sRGB components from 0 to 1.
struct Rgba {
  double red = 0;
  double green = 0;
  double blue = 0;
  double alpha = 1;
  bool operator==(const Rgba&) const = default;
};

// The kind of frame: an ordinary window, or a panel that never activates the program when clicked
// (no title bar, no border, out of the task bar and the pager).
enum class FrameStyle { window, panel };

// Where a window is shown among workspaces and full-screen programs.
struct WorkspaceBehavior {
  bool all_workspaces = false;      // on every workspace
  bool stationary = false;          // stays put while the workspaces slide
  bool outside_cycling = false;     // left out of window cycling
  bool beside_full_screen = false;  // shown next to a full-screen program
  bool operator==(const WorkspaceBehavior&) const = default;
};

// How high the window stands: among ordinary windows, or above everything up to screen savers.
enum class WindowLevel { normal, screen_saver };

// A blurred backdrop behind the page; `none` clears it.
enum class BackdropMaterial { none, hud_window };
struct Backdrop {
  BackdropMaterial material = BackdropMaterial::none;
  bool always_active = false;  // drawn active even while the window is not
  double corner_radius = 0;
  bool operator==(const Backdrop&) const = default;
};

// The floating-panel form: a panel that can take the keyboard and tracks the pointer (entering,
// leaving, moving, cursor updates) over its whole content at all times.
struct FloatingPanel {
  bool can_take_keyboard = false;
  bool tracks_pointer_always = false;
  bool operator==(const FloatingPanel&) const = default;
};

// The look and the floating behaviour of a window beyond its options. Every field is optional:
// nothing is the desktop's default, never asked for. A change sets only the fields it holds; the
// backends apply what their desktop can and keep every value so that it can be read back.
struct WindowStyle {
  std::optional<bool> opaque;  // false: the window's own background is see-through
  std::optional<Rgba> background;
  std::optional<FrameStyle> frame;
  std::optional<WorkspaceBehavior> workspaces;
  std::optional<WindowLevel> level;
  std::optional<Backdrop> backdrop;
  std::optional<FloatingPanel> floating_panel;
  bool operator==(const WindowStyle&) const = default;

  // This style with the fields `change` holds taken from it.
  WindowStyle merged(const WindowStyle& change) const;
  // One line per field held, in declaration order: "opaque false", "background 0 0 0 0", … (what
  // the headless desktop journals).
  std::vector<std::string> describe() const;
};

enum class WindowEventKind { focused, unfocused, moved, resized, close_requested, destroyed };

struct WindowEvent {
  WindowEventKind kind;
};

// The thread that owns the windows: the backend binds it while its event loop runs, and every
// window method checks it, so that a call from another thread is caught where it is made instead
// of corrupting the toolkit's state now and then. Nothing is checked while no loop runs (before
// the start, after the end, windows made by a test without a desktop).
class WindowThread {
 public:
  // Binds the calling thread (the loop's, as it starts) or releases it (the loop has ended).
  void bind();
  void unbind();
  // A window method called on another thread than the bound one: reports `method` and aborts in
  // builds with assertions, is logged as an error otherwise.
  void check(std::string_view method) const;

 private:
  std::atomic<std::thread::id> owner_{};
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

  // Moves the window's frame to a position given in physical pixels.
  virtual Result<void> set_physical_position(PhysicalPosition position) = 0;

  // Makes `child` follow this window: every later move of this window carries the child by the same
  // physical offset, and the child stays above this window. Adding a child twice keeps one entry.
  // X has no child relation between top-level windows, so the backends carry the children
  // themselves (GTK from this window's configure events, with the child transient for it).
  virtual Result<void> add_child(const std::shared_ptr<Window>& child) = 0;
  // Releases `child` (a window that is no child is no error): it stays where it is and no longer
  // follows nor stays above this window.
  virtual Result<void> remove_child(const std::shared_ptr<Window>& child) = 0;
  // The labels of the current children, in the order they were added.
  virtual std::vector<std::string> children() const = 0;

  virtual bool is_visible() const = 0;
  virtual bool is_focused() const = 0;

  // Geometry queries. Each can fail with the backend's text (a window going away among them); none
  // makes up a value.
  virtual Result<double> scale_factor() const = 0;
  virtual Result<PhysicalSize> inner_size() const = 0;       // the page area
  virtual Result<PhysicalSize> outer_size() const = 0;       // with the frame
  virtual Result<PhysicalPosition> outer_position() const = 0;  // the frame's top-left corner
  // The display that holds most of the window; nothing when it is on none.
  virtual Result<std::optional<Monitor>> current_monitor() const = 0;
  // The desktop's primary display; nothing when there is no display.
  virtual Result<std::optional<Monitor>> primary_monitor() const = 0;

  // Changes the fields of the style that `change` holds (see `WindowStyle`); fails only for a
  // window that is gone.
  virtual Result<void> update_style(const WindowStyle& change) = 0;
  virtual WindowStyle style() const = 0;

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
