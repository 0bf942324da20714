#pragma once
// The composition root: the one place that chooses the platform backends, the real ones or a fake
// where a development variable names it. Only the program (and the tools that run it as it is)
// link it; the application library and the tests never see a real device backend.
#include "app_builder.hpp"
#include "shell/application.hpp"

namespace vrix {

// The platform backends that the environment selects: the real ones, or a fake where a development
// variable names it. Main thread, while the application is built.
platform::Platform platform_from_environment(shell::Application& app);
// The same for `--headless`, where nothing reaches the desktop.
platform::Platform headless_platform(shell::Application& app);

}  // namespace vrix
