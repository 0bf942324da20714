/*
 * Keeps one weak, mutex-guarded reference to the application for the whole process, so a plain
 * function callback can reach it. Readers get a shared handle that keeps the application alive
 * while they use it, or null.
 */
#include "desktop/cursor_app_handle.hpp"

#include <mutex>

namespace vrix::desktop {

namespace {
struct Cell {
  std::mutex mutex;
  bool filled = false;
  std::weak_ptr<shell::Application> app;  // weak: the process-wide cell must not keep it alive
};
Cell& cell() {
  static Cell c;
  return c;
}
}  // namespace

void fill_cursor_app_handle(const std::shared_ptr<shell::Application>& app) {
  std::lock_guard l(cell().mutex);
  if (cell().filled && !cell().app.expired()) return;
  cell().app = app;
  cell().filled = true;
}

std::shared_ptr<shell::Application> cursor_app_handle() {
  std::lock_guard l(cell().mutex);
  return cell().app.lock();
}

}  // namespace vrix::desktop
