#pragma once
// Whether the X display named by DISPLAY can be opened: on X11 any client may read the screen and
// grab keys, so this is what the screen and accessibility permissions come to.
namespace vrix::platform {

bool x_display_opens();

}  // namespace vrix::platform
