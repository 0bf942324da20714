// Where a window is, how large, on which monitor, and the docked children it carries along.
#include <tuple>

#include "gtk/page_window.hpp"

namespace vrix::gtk {

// ---- geometry ------------------------------------------------------------------------------------
// GDK speaks logical pixels (application pixels); the shell's queries answer physical ones.

namespace {

// Converts both rectangles with the monitor's own scale: a logical x of 1920 at scale 2 goes into
// to_pixel as 3840. The work area is converted separately because panels can shift its origin as
// well as shrink it.
shell::Monitor monitor_record(GdkMonitor* monitor) {
  const double scale = gdk_monitor_get_scale_factor(monitor);
  GdkRectangle frame, work;
  gdk_monitor_get_geometry(monitor, &frame);
  gdk_monitor_get_workarea(monitor, &work);
  const char* model = gdk_monitor_get_model(monitor);
  const char* maker = gdk_monitor_get_manufacturer(monitor);
  shell::Monitor m;
  // An empty model counts as missing, so the manufacturer stands in; with neither, the name is
  // empty rather than built from a null pointer.
  m.name = model && *model ? model : (maker ? maker : "");
  m.position = {shell::to_pixel(frame.x * scale), shell::to_pixel(frame.y * scale)};
  m.size = {shell::to_pixel_length(frame.width * scale), shell::to_pixel_length(frame.height * scale)};
  m.work_position = {shell::to_pixel(work.x * scale), shell::to_pixel(work.y * scale)};
  m.work_size = {shell::to_pixel_length(work.width * scale), shell::to_pixel_length(work.height * scale)};
  m.scale_factor = scale;
  return m;
}

}  // namespace

// The inverse of outer_position: physical coordinates are divided by the scale because move_to
// takes logical ones. At scale 2, x = 300 asks for 150.
Result<void> PageWindow::set_physical_position(shell::PhysicalPosition p) {
  desktop_.window_thread.check(__func__);
  VRIX_TRY(alive());
  const double scale = gtk_widget_get_scale_factor(window_);
  move_to(shell::to_pixel(p.x / scale), shell::to_pixel(p.y / scale));
  return {};
}

// X keeps no child relation between top-level windows: the child is made transient for this window
// (the window manager then keeps it above) and this window's configure events carry it along.
Result<void> PageWindow::add_child(const std::shared_ptr<shell::Window>& child) {
  desktop_.window_thread.check(__func__);
  VRIX_TRY(alive());
  auto page = std::dynamic_pointer_cast<PageWindow>(child);
  // The cast gives null both for a null child and for a window of another backend. A window taking
  // itself would become transient for itself.
  if (!page || page.get() == this) return fail("not a child this window can take");
  VRIX_TRY(page->alive());
  // Dropping the old entry first keeps a child listed once, so one parent move shifts it once.
  // Adding it again moves it to the end, and dead entries are cleared on the way.
  std::erase_if(children_, [&](const std::weak_ptr<PageWindow>& c) { return c.expired() || c.lock() == page; });
  children_.push_back(page);
  gtk_window_set_transient_for(GTK_WINDOW(page->window_), GTK_WINDOW(window_));
  return {};
}

// Unlike add_child, this accepts a null or foreign child: `page` is then null, only expired
// entries go, and the call succeeds.
Result<void> PageWindow::remove_child(const std::shared_ptr<shell::Window>& child) {
  desktop_.window_thread.check(__func__);
  VRIX_TRY(alive());
  auto page = std::dynamic_pointer_cast<PageWindow>(child);
  std::erase_if(children_, [&](const std::weak_ptr<PageWindow>& c) {
    auto locked = c.lock();
    return !locked || locked == page;
  });
  // The relation is cleared only while it still points here. If another window has taken the child
  // since, that newer relation stays.
  if (page && page->window_ && gtk_window_get_transient_for(GTK_WINDOW(page->window_)) == GTK_WINDOW(window_))
    gtk_window_set_transient_for(GTK_WINDOW(page->window_), nullptr);
  return {};
}

std::vector<std::string> PageWindow::children() const {
  desktop_.window_thread.check(__func__);
  std::vector<std::string> out;
  for (auto& c : children_)
    if (auto child = c.lock()) out.push_back(child->label());
  return out;
}

// Takes the offset in logical pixels, the unit of gtk_window_get_position, so no scale is applied
// here.
void PageWindow::carry_children(int dx, int dy) {
  if (dx == 0 && dy == 0) return;
  // The loop walks a copy, so a change to children_ while a child is moved cannot invalidate the
  // iteration.
  auto children = children_;
  for (auto& c : children) {
    auto child = c.lock();
    if (!child || !child->window_) continue;
    int x = 0, y = 0;
    // With a move pending, the offset is added to its target instead of the position GTK reports:
    // a pending (100, 50) with dx = 10, dy = 0 gives move_to(110, 50).
    if (child->pending_move_) std::tie(x, y) = *child->pending_move_;
    else gtk_window_get_position(GTK_WINDOW(child->window_), &x, &y);
    child->move_to(x + dx, y + dy);
  }
}

Result<double> PageWindow::scale_factor() const {
  desktop_.window_thread.check(__func__);
  VRIX_TRY(alive());
  return static_cast<double>(gtk_widget_get_scale_factor(window_));
}

// GTK's window size leaves out the window manager's decorations; outer_size goes through frame_of
// to include them.
Result<shell::PhysicalSize> PageWindow::inner_size() const {
  desktop_.window_thread.check(__func__);
  VRIX_TRY(alive());
  const double scale = gtk_widget_get_scale_factor(window_);
  int w = 0, h = 0;
  gtk_window_get_size(GTK_WINDOW(window_), &w, &h);
  return shell::PhysicalSize{shell::to_pixel_length(w * scale), shell::to_pixel_length(h * scale)};
}

// The frame as the window manager placed it; before the window is realised, the window itself.
static GdkRectangle frame_of(GtkWidget* window) {
  // The rectangle is in logical pixels on both paths, so callers that answer in physical pixels
  // must multiply by the scale.
  GdkRectangle r{0, 0, 0, 0};
  if (GdkWindow* gdk = gtk_widget_get_window(window)) {
    gdk_window_get_frame_extents(gdk, &r);
    return r;
  }
  gtk_window_get_position(GTK_WINDOW(window), &r.x, &r.y);
  gtk_window_get_size(GTK_WINDOW(window), &r.width, &r.height);
  return r;
}

Result<shell::PhysicalSize> PageWindow::outer_size() const {
  desktop_.window_thread.check(__func__);
  VRIX_TRY(alive());
  const double scale = gtk_widget_get_scale_factor(window_);
  auto f = frame_of(window_);
  return shell::PhysicalSize{shell::to_pixel_length(f.width * scale), shell::to_pixel_length(f.height * scale)};
}

Result<shell::PhysicalPosition> PageWindow::outer_position() const {
  desktop_.window_thread.check(__func__);
  VRIX_TRY(alive());
  const double scale = gtk_widget_get_scale_factor(window_);
  auto f = frame_of(window_);
  return shell::PhysicalPosition{shell::to_pixel(f.x * scale), shell::to_pixel(f.y * scale)};
}

Result<std::optional<shell::Monitor>> PageWindow::current_monitor() const {
  desktop_.window_thread.check(__func__);
  VRIX_TRY(alive());
  GdkDisplay* display = gtk_widget_get_display(window_);
  GdkWindow* gdk = gtk_widget_get_window(window_);
  // An unrealised window has no GdkWindow, and the answer is then an empty optional, not an error.
  GdkMonitor* monitor = gdk ? gdk_display_get_monitor_at_window(display, gdk) : nullptr;
  if (!monitor) return std::optional<shell::Monitor>{};
  // GDK answers the nearest display for a window on none; the shell says "none" then.
  GdkRectangle frame = frame_of(window_), area, common;
  gdk_monitor_get_geometry(monitor, &area);
  // Both rectangles are logical, so they compare without scaling. Merely touching is no overlap: a
  // frame starting at x = 1920 beside a monitor spanning 0 to 1920 yields none.
  if (!gdk_rectangle_intersect(&frame, &area, &common)) return std::optional<shell::Monitor>{};
  return std::optional<shell::Monitor>{monitor_record(monitor)};
}

Result<std::optional<shell::Monitor>> PageWindow::primary_monitor() const {
  desktop_.window_thread.check(__func__);
  VRIX_TRY(alive());
  GdkDisplay* display = gtk_widget_get_display(window_);
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  // GDK may name no primary monitor, as on Wayland, so the first one listed stands in. With no
  // monitors at all the result is an empty optional.
  if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return std::optional<shell::Monitor>{};
  return std::optional<shell::Monitor>{monitor_record(monitor)};
}

}  // namespace vrix::gtk
