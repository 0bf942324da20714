#pragma once
// What travels between a page and the shell, independent of the web view that carries it.
//
// Page to shell: one JSON text per message, {"kind":"invoke","cmd":<name>,"args":{...}}; the reply
// is one JSON text, {"ok":true,"value":<result>} or {"ok":false,"error":<text>}.
// Shell to page: a script that hands {"event","target","payload"} to the hook the page's own bridge
// script installed; a page without the hook ignores it.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "shell/command.hpp"
#include "shell/event_bus.hpp"

namespace vrix::shell {

class Application;

// The reply text of one answer.
std::string reply_envelope(const CommandAnswer& answer);

// Serves one message of the page of window `label`. `reply` is called exactly once, from any thread.
void receive_page_message(const std::shared_ptr<Application>& app, const std::string& label, std::string_view message,
                          std::function<void(std::string)> reply);

// The script that delivers `event` to a page.
std::string page_event_script(const Event& event);

// The script, run in every page before its own, that hands the page what native code decides for it
// (`settings`, a JSON object): a frozen, read-only `__vrix_settings__` on the page's global object.
inline constexpr std::string_view kPageSettingsGlobal = "__vrix_settings__";
std::string page_settings_script(const json::Value& settings);

// Whether a page address is one of our own pages ("<scheme>://localhost/..."); the bridge serves no
// other origin.
bool is_own_page(std::string_view uri, std::string_view scheme);
// An address as a log line may show it: scheme, host and path, without user information, query or
// fragment (which may carry credentials), at most 200 bytes.
std::string loggable_address(std::string_view uri);

}  // namespace vrix::shell
