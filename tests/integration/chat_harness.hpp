#pragma once
// The application against the stand-in service on loopback for the chat commands: a known session
// token, the chat limits of the test registered, events and log lines recorded.
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "base/log.hpp"
#include "captured_log.hpp"
#include "chat/chat_request.hpp"
#include "chat_routes.hpp"
#include "server.hpp"
#include "service.hpp"
#include "test_app.hpp"

namespace vrix::test {

inline constexpr const char* kChatToken = "session-token-chat";

class ChatHarness {
 public:
  // The service is the stand-in unless `api_url` names another.
  explicit ChatHarness(chat::ChatLimits limits = {}, std::function<void(shell::Application&)> more_services = {},
                       std::optional<std::string> api_url = std::nullopt) {
    standin::install_service_routes(server, model);
    model->add_token(kChatToken);
    auto shared = std::make_shared<chat::ChatLimits>(limits);
    app = std::make_unique<TestApp>(TestAppOptions{
        .tuning =
            [shared, more_services](shell::Application& a) {
              a.tuning().set(shared);
              if (more_services) more_services(a);
            },
        .environment = [url = api_url.value_or(server.base_url())](Config& c) { c.api_url = url; }});
    log::set_sink(captured);
  }
  ~ChatHarness() {
    app.reset();
    log::set_sink(nullptr);
  }

  // The payloads of the events named `name`, with the window each went to ("" for all windows).
  struct Sent {
    std::string target;
    json::Value payload;
  };
  std::vector<Sent> sent(std::string_view name) const {
    std::vector<Sent> out;
    for (const auto& e : app->events().named(name)) out.push_back({e.target.value_or(""), json::parse(e.payload.text)->value});
    return out;
  }
  // The text-chat chunks sent, in order.
  std::vector<std::string> chunks() const {
    std::vector<std::string> out;
    for (const auto& s : sent("text-chat-chunk")) out.push_back(s.payload.get<std::string>());
    return out;
  }

  void queue(std::string_view path, standin::Reply reply) { server.queue("POST", std::string(path), std::move(reply)); }

  standin::Server server;
  std::shared_ptr<standin::AccountModel> model = std::make_shared<standin::AccountModel>();
  std::shared_ptr<CapturedLog> captured = std::make_shared<CapturedLog>();
  std::unique_ptr<TestApp> app;
};

// The JSON text of an argument object holding `token` and the given members.
inline std::string with_token(json::Value args, const std::string& token = kChatToken) {
  args["token"] = token;
  return json::write(args);
}

}  // namespace vrix::test
