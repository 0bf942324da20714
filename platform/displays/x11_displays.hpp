#pragma once
// Displays of an X server: the XRandR monitors (the primary one is the main display, the monitor's
// name is the screen's name, its geometry the bounds; one point is one pixel) and the root window's
// picture of a monitor's rectangle, through shared memory where the server allows it.
//
// Identifiers are the atoms of the monitor names, which stay the same while the server runs and an
// output keeps its name. A Wayland session gives no client a picture of the screen, so a grab there
// fails with a clear text instead of returning whatever the X compatibility server shows.
#include <string>

#include "displays/displays.hpp"

namespace vrix::platform {

class X11Displays final : public Displays {
 public:
  // `display_name` empty: the DISPLAY of the environment.
  explicit X11Displays(std::string display_name = {}) : display_name_(std::move(display_name)) {}

  std::expected<std::vector<DisplayId>, DisplayQueryError> active_displays(std::size_t max) override;
  bool is_main(DisplayId id) override;
  DisplayBounds bounds(DisplayId id) override;
  std::vector<ScreenDescription> screens() override;
  Result<DisplayImage> grab(DisplayId id, const DisplayBounds& rect) override;

 private:
  std::string display_name_;
};

// The code of a failed display query when no X display can be opened.
inline constexpr std::int32_t kDisplayQueryFailure = 1001;

// True when the desktop session is a Wayland one.
bool wayland_session();

}  // namespace vrix::platform
