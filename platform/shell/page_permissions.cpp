#include "shell/page_permissions.hpp"

#include <array>

#include <fmt/format.h>

#include "base/log.hpp"
#include "shell/application.hpp"

namespace vrix::shell {

namespace {

// The capability. Read-only queries of the application and the current window, the window
// operations the pages use (show, hide, center, position, size, dragging), the file-open dialog and
// restart. Settings store, opener, updater, shortcuts, log and deep-link commands are not here: pages
// reach those services only through the application's own commands.
constexpr std::array<std::string_view, 15> kGranted = {
    "plugin:app|name",          "plugin:app|version",          "plugin:app|identifier",
    "plugin:window|label",      "plugin:window|is_visible",    "plugin:window|is_focused",
    "plugin:window|show",       "plugin:window|hide",          "plugin:window|center",
    "plugin:window|set_position", "plugin:window|set_size",    "plugin:window|start_dragging",
    "plugin:dialog|open",       "plugin:process|restart",      "plugin:event|emit",
};

CommandAnswer from(Result<void> r) {
  return r ? CommandAnswer::success(json::Text::null()) : CommandAnswer::failure(r.error());
}

std::optional<double> number(const json::Value& args, const char* key) {
  if (!args.contains(key) || !args[key].is_number()) return std::nullopt;
  return args[key].get<double>();
}

CommandAnswer window_command(Application& app, std::string_view command, const CommandCall& call) {
  auto w = app.window(call.window_label);
  if (!w) return CommandAnswer::failure(fmt::format("window {} not found", call.window_label));
  const auto& args = call.arguments.value;
  if (command == "label") return CommandAnswer::success(json::Text::string(w->label()));
  if (command == "is_visible") return CommandAnswer::success(json::Value(w->is_visible()));
  if (command == "is_focused") return CommandAnswer::success(json::Value(w->is_focused()));
  if (command == "show") return from(w->show());
  if (command == "hide") return from(w->hide());
  if (command == "center") return from(w->center());
  if (command == "start_dragging") return from(w->start_dragging());
  if (command == "set_position") {
    auto x = number(args, "x"), y = number(args, "y");
    if (!x || !y) return CommandAnswer::failure("invalid args for command set_position: x and y must be numbers");
    return from(w->set_position(*x, *y));
  }
  if (command == "set_size") {
    auto width = number(args, "width"), height = number(args, "height");
    if (!width || !height || *width <= 0 || *height <= 0)
      return CommandAnswer::failure("invalid args for command set_size: width and height must be positive numbers");
    return from(w->set_size(*width, *height));
  }
  return CommandAnswer::failure(fmt::format("Command plugin:window|{} not found", command));
}

CommandAnswer app_command(Application& app, std::string_view command) {
  if (command == "name") return CommandAnswer::success(json::Text::string(app.config().product_name));
  if (command == "version") return CommandAnswer::success(json::Text::string(app.config().version));
  return CommandAnswer::success(json::Text::string(app.config().identifier));
}

CommandAnswer event_command(Application& app, const CommandCall& call) {
  const auto& args = call.arguments.value;
  if (!args.contains("event") || !args["event"].is_string() || args["event"].get<std::string>().empty())
    return CommandAnswer::failure("invalid args for command emit: event must be a non-empty text");
  json::Text payload = args.contains("payload") ? json::Text(args["payload"]) : json::Text::null();
  auto name = args["event"].get<std::string>();
  if (args.contains("target") && args["target"].is_string())
    app.events().emit_to(args["target"].get<std::string>(), name, std::move(payload));
  else
    app.events().emit(name, std::move(payload));
  return CommandAnswer::success(json::Text::null());
}

}  // namespace

bool is_plugin_command(std::string_view name) { return name.starts_with(kPluginCommandPrefix); }

bool page_may_call(std::string_view name) {
  for (auto g : kGranted)
    if (g == name) return true;
  return false;
}

std::string refused_text(std::string_view name) {
  return fmt::format("Command {} not allowed by the page permissions", name);
}

void serve_plugin_command(Application& app, CommandCall& call) {
  if (!page_may_call(call.name)) {
    log::warn("app_lib::shell", "refused page call {} from window {}", call.name, call.window_label);
    call.answer.send(CommandAnswer::failure(refused_text(call.name)));
    return;
  }
  auto rest = std::string_view(call.name).substr(kPluginCommandPrefix.size());
  auto bar = rest.find('|');
  auto plugin = rest.substr(0, bar);
  auto command = rest.substr(bar + 1);
  if (plugin == "window") {
    call.answer.send(window_command(app, command, call));
    return;
  }
  if (plugin == "app") {
    call.answer.send(app_command(app, command));
    return;
  }
  if (plugin == "event") {
    call.answer.send(event_command(app, call));
    return;
  }
  for (auto& p : app.plugins())
    if (p->name() == plugin && p->serve_page_command(app, command, call)) return;
  call.answer.send(CommandAnswer::failure(fmt::format("Command {} not found", call.name)));
}

}  // namespace vrix::shell
