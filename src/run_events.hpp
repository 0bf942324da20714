#pragma once
#include "shell/application.hpp"

namespace vrix {

// Receives every run event of the event loop on the main thread.
void on_run_event(shell::Application& app, const shell::RunEvent& event);

}  // namespace vrix
