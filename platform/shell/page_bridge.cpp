/*
 * Translates between the JSON texts and scripts a page understands and the shell's own types. A
 * page message is checked, turned into a CommandCall and handed to the application, whose answer
 * comes back through the call's channel as a reply envelope. In the other direction, events and
 * settings become scripts to run in the page. The address helpers at the end work on plain text
 * and touch no application state.
 */
#include "shell/page_bridge.hpp"

#include <fmt/format.h>

#include "shell/application.hpp"

namespace vrix::shell {

std::string reply_envelope(const CommandAnswer& answer) {
  // value.text is JSON already and goes in as it stands; quoting it again would turn an object
  // into a string.
  return answer.ok ? fmt::format(R"({{"ok":true,"value":{}}})", answer.value.text)
                   : fmt::format(R"({{"ok":false,"error":{}}})", answer.value.text);
}

void receive_page_message(const std::shared_ptr<Application>& app, const std::string& label, std::string_view message,
                          std::function<void(std::string)> reply) {
  // Borrows reply, so it may be used only until reply is moved into the answer channel below.
  auto refuse = [&](std::string_view text) { reply(reply_envelope(CommandAnswer::failure(text))); };
  auto parsed = json::parse(message);
  if (!parsed || !parsed->value.is_object()) return refuse("invalid bridge message");
  const auto& m = parsed->value;
  if (!m.contains("kind") || m["kind"] != "invoke") return refuse("invalid bridge message: unknown kind");
  if (!m.contains("cmd") || !m["cmd"].is_string()) return refuse("invalid bridge message: cmd must be a text");

  CommandCall call;
  call.name = m["cmd"].get<std::string>();
  call.window_label = label;
  call.app = app;
  if (m.contains("args") && !m["args"].is_null()) {
    if (!m["args"].is_object()) return refuse("invalid bridge message: args must be an object");
    call.arguments.value = m["args"];
    // Paths are made relative to the arguments: "/args/a" becomes "/a" and "/args" becomes empty.
    // The check of the sixth character keeps out a sibling such as "/argsx".
    for (const auto& p : parsed->duplicate_paths)
      if (p.rfind("/args", 0) == 0 && (p.size() == 5 || p[5] == '/')) call.arguments.duplicate_paths.push_back(p.substr(5));
  } else {
    call.arguments.value = json::Value::object();
  }
  // From here the channel owns reply. If the call is dropped unanswered, the channel sends an
  // error itself, so the page still gets its envelope.
  call.answer = AnswerChannel([reply = std::move(reply)](CommandAnswer a) { reply(reply_envelope(a)); });
  app->handle_page_call(std::move(call));
}

std::string page_event_script(const Event& event) {
  std::string target = event.target ? json::write(json::Value(*event.target)) : "null";
  return fmt::format(
      R"(window.__vrix_bridge__&&window.__vrix_bridge__.deliver({{"event":{},"target":{},"payload":{}}});)",
      json::write(json::Value(event.name)), target, event.payload.text);
}

std::string page_settings_script(const json::Value& settings) {
  // The property cannot be redefined, so running this script a second time on the same global
  // object throws in the page.
  return fmt::format(
      "Object.defineProperty(window,{},{{value:Object.freeze({}),configurable:false,enumerable:false,writable:false}});",
      json::write(json::Value(std::string(kPageSettingsGlobal))), json::write(settings));
}

bool is_own_page(std::string_view uri, std::string_view scheme) {
  // The closing slash is part of the prefix, so that a host like "localhost2" or a port after
  // "localhost" does not match.
  auto prefix = fmt::format("{}://localhost/", scheme);
  return uri.starts_with(prefix) || uri == fmt::format("{}://localhost", scheme);
}

std::string loggable_address(std::string_view uri) {
  // Cutting the query first keeps a "/" or "@" inside it from being taken for part of the address.
  uri = uri.substr(0, uri.find_first_of("?#"));
  std::string out(uri);
  if (auto sep = uri.find("://"); sep != std::string_view::npos) {
    auto start = sep + 3;
    auto end = uri.find('/', start);
    auto authority = uri.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (auto at = authority.rfind('@'); at != std::string_view::npos)
      out = std::string(uri.substr(0, start)) + std::string(uri.substr(start + at + 1));
  }
  return out.substr(0, 200);
}

}  // namespace vrix::shell
