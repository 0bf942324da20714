#pragma once
#include "shell/config.hpp"

namespace vrix {

// The application configuration fixed at build time: identity, the main window, the deep-link
// scheme and the updater settings. Built once, on the configuration thread.
shell::GeneratedConfig generated_context();

// The main window as the configuration declares it: created at start, hidden until the setup step
// shows it.
shell::WindowOptions main_window_options();

}  // namespace vrix
