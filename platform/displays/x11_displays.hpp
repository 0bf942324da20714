#pragma once
// Displays of an X server: the XRandR monitors (the primary one is the main display, the monitor's
// name is the screen's name, its geometry the bounds; one point is one pixel) and the root window's
// picture of a monitor's rectangle, through shared memory where the server allows it.
//
// One X connection is kept and opened again when the server drops it; each display keeps the
// shared-memory segment of its last grab while its size holds (a watch grabs the same display every
// second) and gets a new one when the monitor layout changes. Every call still asks the server
// afresh. Calls may come from any thread; they take turns on the connection.
//
// Identifiers are the atoms of the monitor names, which stay the same while the server runs and an
// output keeps its name. A Wayland session gives no client a picture of the screen, so a grab there
// fails with a clear text instead of returning whatever the X compatibility server shows.
#include <memory>
#include <string>

#include "displays/displays.hpp"

namespace vrix::platform {

class X11Displays final : public Displays {
 public:
  // `display_name` empty: the DISPLAY of the environment.
  // `display_name` is the X display to open (empty: the one Xlib picks by itself); `wayland` says
  // the session is a Wayland one, where no program may read the screen.
  explicit X11Displays(std::string display_name = {}, bool wayland = false);
  ~X11Displays() override;
  X11Displays(const X11Displays&) = delete;
  X11Displays& operator=(const X11Displays&) = delete;

  std::expected<std::vector<DisplayId>, DisplayQueryError> active_displays(std::size_t max) override;
  bool is_main(DisplayId id) override;
  DisplayBounds bounds(DisplayId id) override;
  std::vector<ScreenDescription> screens() override;
  Result<DisplayImage> grab(DisplayId id, const DisplayBounds& rect) override;
  // The picture in the display's kept segment while the frame is held.
  Result<DisplayFrame> grab_frame(DisplayId id, const DisplayBounds& rect) override;

 private:
  struct Kept;
  struct Segment;
  std::string display_name_;
  bool wayland_;
  std::shared_ptr<Kept> kept_;
};

// The code of a failed display query when no X display can be opened.
inline constexpr std::int32_t kDisplayQueryFailure = 1001;

}  // namespace vrix::platform
