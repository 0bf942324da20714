/*
 * Turns work posted from any thread into one-shot GLib idle sources, each boxed on the heap and
 * freed by its destroy callback.
 */
#include "gtk/main_loop.hpp"

#include <glib.h>

#include <utility>

namespace vrix::gtk {

namespace {

template <class F>
gboolean run_boxed(gpointer data) {
  (*static_cast<F*>(data))();
  return G_SOURCE_REMOVE;
}
template <class F>
void delete_boxed(gpointer data) {
  delete static_cast<F*>(data);
}

}  // namespace

bool GtkMainThread::State::post(std::function<void()> f) {
  if (ended.load()) return false;
  using F = std::function<void()>;
  // Checked again when it runs, since the loop may end after queueing; the captured state outlives
  // the `GtkMainThread`.
  auto guarded = [state = shared_from_this(), f = std::move(f)] {
    if (!state->ended.load()) f();
  };
  g_idle_add_full(G_PRIORITY_DEFAULT, &run_boxed<F>, new F(std::move(guarded)), &delete_boxed<F>);
  return true;
}

}  // namespace vrix::gtk
