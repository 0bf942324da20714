#pragma once
// The process-wide copy of the application handle through which the private cursor's change
// callback reaches the pages. Filled once by the setup step; a later fill keeps the first handle
// while that application lives (the cell holds it weakly, so it never keeps an ended one alive).
#include <memory>

#include "shell/application.hpp"

namespace vrix::desktop {

void fill_cursor_app_handle(const std::shared_ptr<shell::Application>& app);
std::shared_ptr<shell::Application> cursor_app_handle();

}  // namespace vrix::desktop
