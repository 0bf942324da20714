#pragma once
#include <memory>

#include "shell/file_dialog.hpp"

namespace vrix::gtk {

// The file-open dialog of GTK (the desktop's own chooser through the file-chooser portal when there
// is one). Main thread: the dialog is a GTK window, and `done` runs there when the user has chosen.
std::shared_ptr<shell::FileDialog> make_file_dialog();

}  // namespace vrix::gtk
