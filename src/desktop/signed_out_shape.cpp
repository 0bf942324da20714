#include "desktop/signed_out_shape.hpp"

#include <fmt/format.h>

#include "base/log.hpp"
#include "desktop/desktop_states.hpp"
#include "desktop/docking.hpp"
#include "desktop/window_table.hpp"
#include "desktop/window_visibility.hpp"

namespace vrix::desktop {

namespace {

// A sign-out's lines keep the sign-in's log target.
constexpr const char* kTarget = "app_lib::auth";

}  // namespace

// Every window step; the first failure is kept and the later steps still run.
std::optional<std::string> put_windows_in_signed_out_shape(shell::Application& app) {
  std::optional<std::string> first;
  auto failed = [&](std::string text) {
    log::error(kTarget, "Déconnexion: {}", text);
    if (!first) first = std::move(text);
  };
  // The docked windows first, then the overlay panels.
  auto overlays = window_labels(WindowRole::docked);
  for (const char* label : window_labels(WindowRole::overlay)) overlays.push_back(label);
  for (const char* label : overlays) {
    auto w = app.window(label);
    if (!w) continue;
    clear_screen_watch_before_hiding(app, label);
    if (auto r = w->hide(); !r) {
      failed(fmt::format("Impossible de masquer la fenêtre {}: {}", label, r.error()));
      continue;
    }
    if (std::string_view(label) != kHelpWindow) emit_window_visibility(app, label, false);
  }
  for (const auto& label : app.windows().labels()) {
    if (!label.starts_with(kDetachedNotePrefix)) continue;
    if (auto w = app.window(label))
      if (auto r = w->close(); !r) failed(fmt::format("Impossible de fermer la fenêtre de note {}: {}", label, r.error()));
  }
  if (auto snapshot = app.state().get<OverlayMemory>()->lock())
    **snapshot = OverlaySnapshot{};
  else
    failed(snapshot.error().text);
  if (auto r = dock_layout(app, *app.state().get<DockState>()); !r) failed(r.error().text);
  return first;
}

}  // namespace vrix::desktop
