#pragma once
#include "base/result.hpp"
#include "shell/application.hpp"

namespace vrix {

// The setup step: runs once on the main thread after the main window exists and before the ready
// event, registering the shared state objects and opening the databases. An error ends start-up.
Result<void> setup_app(shell::Application& app);

}  // namespace vrix
