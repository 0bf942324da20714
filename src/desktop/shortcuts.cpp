#include "desktop/shortcuts.hpp"

#include <algorithm>
#include <cctype>

#include "base/log.hpp"
#include "plugins/global_shortcut.hpp"

namespace vrix::desktop {

namespace {

constexpr const char* kTarget = "app_lib::shortcuts";

std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// What a press does. The window actions (listen, answer, panel, notes, context, hide, private
// cursor) belong to the windows they drive and are attached with them; the opacity actions only
// tell the pages.
void on_shortcut(std::weak_ptr<shell::Application> weak_app, const std::string& type, platform::ShortcutState state) {
  if (state != platform::ShortcutState::pressed) return;
  log::info(kTarget, "🔥 Shortcut triggered: {}", type);
  auto app = weak_app.lock();
  if (!app) return;
  if (type == "opacity") app->events().emit("toggle-background-opacity", json::Text::null());
  else if (type == "opacity_up") app->events().emit("adjust-background-opacity", json::Text(json::Value(10)));
  else if (type == "opacity_down") app->events().emit("adjust-background-opacity", json::Text(json::Value(-10)));
}

}  // namespace

bool is_shortcut_type(std::string_view type) {
  return std::find(kShortcutTypes.begin(), kShortcutTypes.end(), type) != kShortcutTypes.end();
}

Result<void> register_shortcut(shell::Application& app, ShortcutMap& map, const std::shared_ptr<HideState>& hide,
                               std::string_view type, std::string_view accelerator) {
  if (!is_shortcut_type(type)) return fail(fmt::format("Unknown shortcut type: {}", type));
  auto* plugin = app.plugin<plugins::GlobalShortcutPlugin>();
  if (!plugin) return fail("the global-shortcut plug-in is not registered");
  // Held across the plug-in calls so that two registrations happen one after the other.
  auto locked = map.lock();
  if (!locked) return fail(locked.error());
  auto& entries = **locked;
  std::optional<std::string> previous;
  if (auto it = entries.find(std::string(type)); it != entries.end()) previous = it->second;
  if (previous && *previous == accelerator) return {};

  if (trim(accelerator).empty()) {
    if (previous)
      if (auto r = plugin->unregister(*previous); !r) return r;
    entries.erase(std::string(type));
    return {};
  }
  if (plugin->is_registered(accelerator)) return fail(fmt::format("Shortcut '{}' is already in use", accelerator));

  std::weak_ptr<shell::Application> weak_app = app.weak_from_this();
  auto handler = [weak_app, id = std::string(type), hide](const platform::KeyCombo&, platform::ShortcutState state) {
    (void)hide;  // the hide action's state, shared by every handler
    on_shortcut(weak_app, id, state);
  };
  if (auto r = plugin->register_shortcut(accelerator, std::move(handler)); !r) return r;
  if (previous) {
    if (auto r = plugin->unregister(*previous); !r) {
      (void)plugin->unregister(accelerator);
      return r;
    }
  }
  entries[std::string(type)] = std::string(accelerator);
  return {};
}

}  // namespace vrix::desktop
