/*
 * Decides which built-in commands a page may call and carries them out. serve_plugin_command is
 * the way in: it checks the full name against the granted list, splits it into plugin and command,
 * and answers window, app and event commands through the helpers here. Other granted names are
 * offered to the application's registered plugins in turn. The helpers return a CommandAnswer and
 * leave the sending to serve_plugin_command, so each of these calls is answered in one place.
 */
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
// reach those services only through the application's own commands. Closing is not granted either:
// no page closes its own window through the shell.
constexpr std::array<std::string_view, 21> kGranted = {
    "plugin:app|name",          "plugin:app|version",          "plugin:app|identifier",
    "plugin:window|label",      "plugin:window|is_visible",    "plugin:window|is_focused",
    "plugin:window|scale_factor", "plugin:window|inner_size",  "plugin:window|outer_size",
    "plugin:window|outer_position", "plugin:window|current_monitor", "plugin:window|primary_monitor",
    "plugin:window|show",       "plugin:window|hide",          "plugin:window|center",
    "plugin:window|set_position", "plugin:window|set_size",    "plugin:window|start_dragging",
    "plugin:dialog|open",       "plugin:process|restart",      "plugin:event|emit",
};

// A step without a result answers the page with null, so success still carries a valid JSON value.
CommandAnswer from(Result<void> r) {
  return r ? CommandAnswer::success(json::Text::null()) : CommandAnswer::failure(r.error());
}

// Does not convert: a missing key and a text such as "10" both give no value, and the caller words
// the error.
std::optional<double> number(const json::Value& args, const char* key) {
  if (!args.contains(key) || !args[key].is_number()) return std::nullopt;
  return args[key].get<double>();
}

json::Record size_json(PhysicalSize s) {
  json::Record r;
  r["width"] = s.width;
  r["height"] = s.height;
  return r;
}
json::Record position_json(PhysicalPosition p) {
  json::Record r;
  r["x"] = p.x;
  r["y"] = p.y;
  return r;
}

// Three outcomes are kept apart: a failed query is an error, a query that found no monitor is a
// success with null, and a monitor becomes an object.
CommandAnswer monitor_answer(const Result<std::optional<Monitor>>& m) {
  if (!m) return CommandAnswer::failure(m.error());
  if (!*m) return CommandAnswer::success(json::Text::null());
  const Monitor& monitor = **m;
  json::Record r;
  r["name"] = monitor.name;
  r["position"] = position_json(monitor.position);
  r["size"] = size_json(monitor.size);
  r["scaleFactor"] = monitor.scale_factor;
  return CommandAnswer::success(r);
}

// to_json runs only on a successful result, so the converters need not deal with errors.
template <class T, class F>
CommandAnswer query_answer(const Result<T>& r, F to_json) {
  if (!r) return CommandAnswer::failure(r.error());
  return CommandAnswer::success(to_json(*r));
}

enum class Unit { logical, physical };
constexpr std::string_view kBadUnit = R"(invalid args: unit must be "logical" or "physical")";

// The optional unit of a size or position: "logical" when absent.
std::optional<Unit> unit_of(const json::Value& args) {
  // Absent and null mean logical, while an empty result stands for a unit that was given but is
  // not known. Callers must test for it before they read the unit.
  if (!args.contains("unit") || args["unit"].is_null()) return Unit::logical;
  if (!args["unit"].is_string()) return std::nullopt;
  auto u = args["unit"].get<std::string>();
  if (u == "logical") return Unit::logical;
  if (u == "physical") return Unit::physical;
  return std::nullopt;
}

// Carries out one window command on the window the call came from. The label is taken from the
// call and not from the arguments, so a page cannot name another window here.
CommandAnswer window_command(Application& app, std::string_view command, const CommandCall& call) {
  auto w = app.window(call.window_label);
  // The label may have no window behind it, and everything below uses w without a further check.
  if (!w) return CommandAnswer::failure(fmt::format("window {} not found", call.window_label));
  const auto& args = call.arguments.value;
  if (command == "label") return CommandAnswer::success(json::Text::string(w->label()));
  if (command == "is_visible") return CommandAnswer::success(json::Value(w->is_visible()));
  if (command == "is_focused") return CommandAnswer::success(json::Value(w->is_focused()));
  if (command == "show") return from(w->show());
  if (command == "hide") return from(w->hide());
  if (command == "center") return from(w->center());
  if (command == "start_dragging") return from(w->start_dragging());
  if (command == "scale_factor") return query_answer(w->scale_factor(), [](double f) { return json::Value(f); });
  if (command == "inner_size") return query_answer(w->inner_size(), size_json);
  if (command == "outer_size") return query_answer(w->outer_size(), size_json);
  if (command == "outer_position") return query_answer(w->outer_position(), position_json);
  if (command == "current_monitor") return monitor_answer(w->current_monitor());
  if (command == "primary_monitor") return monitor_answer(w->primary_monitor());
  if (command == "set_position") {
    auto x = number(args, "x"), y = number(args, "y");
    auto unit = unit_of(args);
    // Coordinates are checked before the unit, so a call with both wrong hears about x and y. Zero
    // and negative values pass, unlike the sizes in set_size.
    if (!x || !y) return CommandAnswer::failure("invalid args for command set_position: x and y must be numbers");
    if (!unit) return CommandAnswer::failure(kBadUnit);
    // Physical positions are turned into whole pixels and have their own setter; logical ones go
    // on as fractions.
    if (*unit == Unit::physical) return from(w->set_physical_position({to_pixel(*x), to_pixel(*y)}));
    return from(w->set_position(*x, *y));
  }
  if (command == "set_size") {
    auto width = number(args, "width"), height = number(args, "height");
    auto unit = unit_of(args);
    if (!width || !height || *width <= 0 || *height <= 0)
      return CommandAnswer::failure("invalid args for command set_size: width and height must be positive numbers");
    if (!unit) return CommandAnswer::failure(kBadUnit);
    if (*unit == Unit::physical) {
      // Windows are sized in logical pixels; a physical size is that size at the window's scale.
      auto scale = w->scale_factor();
      if (!scale) return CommandAnswer::failure(scale.error());
      // At a scale of 1.5, a physical 1200 by 900 becomes a logical 800 by 600.
      return from(w->set_size(*width / *scale, *height / *scale));
    }
    return from(w->set_size(*width, *height));
  }
  // Every window command in kGranted has a branch above, so this answers only when a name is
  // granted without one being added here.
  return CommandAnswer::failure(fmt::format("Command plugin:window|{} not found", command));
}

// Anything other than name and version gets the identifier. That holds because kGranted lists just
// these three app commands; a fourth needs its own branch before it is granted.
CommandAnswer app_command(Application& app, std::string_view command) {
  if (command == "name") return CommandAnswer::success(json::Text::string(app.config().product_name));
  if (command == "version") return CommandAnswer::success(json::Text::string(app.config().version));
  return CommandAnswer::success(json::Text::string(app.config().identifier));
}

// An event a page sends to other pages, passed on under the name the page gave it: the pages'
// own vocabulary, which the pages' types check on their side.
struct PageSentEvent final : EventMessage {
  PageSentEvent(std::string_view name, json::Text payload) : EventMessage(name, std::move(payload)) {}
};

// Relays a page's event to one window label or to all windows. Success means that the event was
// handed to the bus, not that a page received it.
CommandAnswer event_command(Application& app, const CommandCall& call) {
  const auto& args = call.arguments.value;
  if (!args.contains("event") || !args["event"].is_string() || args["event"].get<std::string>().empty())
    return CommandAnswer::failure("invalid args for command emit: event must be a non-empty text");
  // A missing payload is sent as null, so receivers cannot tell it from an explicit null.
  json::Text payload = args.contains("payload") ? json::Text(args["payload"]) : json::Text::null();
  auto name = args["event"].get<std::string>();
  // Only a text target narrows the delivery; without one the event goes to every window.
  if (args.contains("target") && args["target"].is_string())
    app.events().emit_to(args["target"].get<std::string>(), PageSentEvent(name, std::move(payload)));
  else
    app.events().emit(PageSentEvent(name, std::move(payload)));
  return CommandAnswer::success(json::Text::null());
}

}  // namespace

// Tests the prefix alone: a true result says neither that the command exists nor that pages may
// call it.
bool is_plugin_command(std::string_view name) { return name.starts_with(kPluginCommandPrefix); }

// Compares whole names, case included, with no patterns, so granting a plugin's command opens none
// of its others. A new grant needs an entry in kGranted and a larger array size.
bool page_may_call(std::string_view name) {
  for (auto g : kGranted)
    if (g == name) return true;
  return false;
}

std::string refused_text(std::string_view name) {
  return fmt::format("Command {} not allowed by the page permissions", name);
}

void serve_plugin_command(Application& app, CommandCall& call) {
  // The check comes before the name is taken apart, because the splitting below relies on the form
  // of the granted names. A refusal is answered as well as logged, so that the page's call ends
  // with a clear reason.
  if (!page_may_call(call.name)) {
    log::warn("app_lib::shell", "refused page call {} from window {}", call.name, call.window_label);
    call.answer.send(CommandAnswer::failure(refused_text(call.name)));
    return;
  }
  auto rest = std::string_view(call.name).substr(kPluginCommandPrefix.size());
  // Each granted name holds a bar, so it is always found: "plugin:window|show" splits into
  // "window" and "show".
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
  // Dialog and process commands arrive here. A plugin that returns true has taken over the call
  // and its answer, possibly for later; one that returns false must leave the channel unused, or
  // the failure below would reach nobody.
  for (auto& p : app.plugins())
    if (p->name() == plugin && p->serve_page_command(app, command, call)) return;
  call.answer.send(CommandAnswer::failure(fmt::format("Command {} not found", call.name)));
}

}  // namespace vrix::shell
