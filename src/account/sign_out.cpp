#include "account/sign_out.hpp"

#include "desktop/window_visibility.hpp"

#include "account/sign_in.hpp"
#include "account/token_store.hpp"
#include "base/log.hpp"
#include "desktop/desktop_states.hpp"
#include "desktop/docking.hpp"
#include "desktop/window_table.hpp"

namespace vrix::account {

namespace {

constexpr const char* kTarget = "app_lib::auth";

// Every window step; the first failure is kept and the later steps still run.
std::optional<std::string> put_windows_in_signed_out_shape(shell::Application& app) {
  std::optional<std::string> first;
  auto failed = [&](std::string text) {
    log::error(kTarget, "Déconnexion: {}", text);
    if (!first) first = std::move(text);
  };
  // The docked windows first, then the overlay panels.
  auto overlays = desktop::window_labels(desktop::WindowRole::docked);
  for (const char* label : desktop::window_labels(desktop::WindowRole::overlay)) overlays.push_back(label);
  for (const char* label : overlays) {
    auto w = app.window(label);
    if (!w) continue;
    desktop::clear_screen_watch_before_hiding(app, label);
    if (auto r = w->hide(); !r) {
      failed(fmt::format("Impossible de masquer la fenêtre {}: {}", label, r.error()));
      continue;
    }
    if (std::string_view(label) != desktop::kHelpWindow) desktop::emit_window_visibility(app, label, false);
  }
  for (const auto& label : app.windows().labels()) {
    if (!label.starts_with(desktop::kDetachedNotePrefix)) continue;
    if (auto w = app.window(label))
      if (auto r = w->close(); !r) failed(fmt::format("Impossible de fermer la fenêtre de note {}: {}", label, r.error()));
  }
  if (auto memory = app.state().get<desktop::OverlayMemory>()) {
    if (auto snapshot = memory->lock())
      **snapshot = desktop::OverlaySnapshot{};
    else
      failed(snapshot.error());
  }
  if (auto dock = app.state().get<desktop::DockState>()) {
    if (auto r = desktop::dock_layout(app, *dock); !r) failed(r.error());
  } else {
    failed("the docking state is not registered");
  }
  return first;
}

}  // namespace

Result<json::Text> sign_out(CommandContext& ctx) {
  auto& app = ctx.app();
  auto cache = ctx.state<AuthTokenCache>();
  auto window_failure = app.main_thread().call([&app] { return put_windows_in_signed_out_shape(app); });

  // A window that would not hide must not keep the user signed in.
  if (auto r = delete_keychain_token(*app_keychain(app), *cache); !r) return fail(r.error());
  if (auto guard = app.state().get<DeepLinkCodeGuard>()) guard->sign_in_finished();
  app.events().emit("auth:signed-out", json::Text::null());

  if (window_failure) return fail(*window_failure);
  return json::Text::null();
}

}  // namespace vrix::account
