#include "realtime_route.hpp"

#include <atomic>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace vrix::standin {

Reply realtime_session_reply(const std::string& secret, const std::string& reservation) {
  nlohmann::json body = {{"client_secret", {{"value", secret}, {"expires_at", 4102444800}}}, {"reservationId", reservation}};
  return Reply::json(200, body.dump());
}

void install_realtime_session_route(Server& server, std::shared_ptr<AccountModel> model,
                                    std::shared_ptr<RealtimeSecrets> secrets) {
  // Held by shared pointer so that copies of the handler go on with one count, and atomic so that
  // requests handled at the same time get different ids. The first reservation is "res-standin-1".
  auto counter = std::make_shared<std::atomic<unsigned long>>(0);
  server.on("POST", std::string(kRealtimeSessionPath), [model, secrets, counter](const RecordedRequest& req) {
    auto auth = req.header("authorization");
    // The 7 skips "Bearer ", the space included, so only the token itself reaches the model.
    if (!auth || !auth->starts_with("Bearer ") || !model->valid(auth->substr(7)))
      return Reply::json(401, R"({"error":"unauthorized"})").with_header("x-error-code", "UNAUTHORIZED");
    // The listen session names no purpose; spoken practice names "practice". Anything else is a
    // request the service would refuse.
    auto body = nlohmann::json::parse(req.body, nullptr, false);
    // Parsing without exceptions turns bad JSON into a discarded value, which is not an object and
    // so ends here as a 400 too. An empty object passes.
    if (!body.is_object() || (body.contains("purpose") && body["purpose"] != "practice"))
      return Reply::json(400, R"({"error":"invalid purpose"})").with_header("x-error-code", "VALIDATION_ERROR");
    return realtime_session_reply(secrets->mint(), fmt::format("res-standin-{}", ++*counter));
  });
}

void install_realtime_frames_route(Server& server, const RealtimeServer& realtime) {
  // The handlers keep a reference, so `realtime` must outlive the routes installed on `server`.
  server.on("GET", std::string(kRealtimeFramesPath), [&realtime](const RecordedRequest&) {
    nlohmann::json out = nlohmann::json::array();
    auto conns = realtime.connections();
    if (!conns.empty()) {
      for (const auto& f : conns.back().frames) {
        const char* kind = f.kind == ClientFrameKind::text     ? "text"
                           : f.kind == ClientFrameKind::binary ? "binary"
                           : f.kind == ClientFrameKind::ping   ? "ping"
                           : f.kind == ClientFrameKind::pong   ? "pong"
                                                               : "close";
        out.push_back({{"kind", kind},
                       {"bytes", f.payload.size()},
                       {"atNs", std::chrono::duration_cast<std::chrono::nanoseconds>(f.at.time_since_epoch()).count()}});
      }
    }
    return Reply::json(200, out.dump());
  });
  server.on("GET", std::string(kRealtimeEventsPath), [&realtime](const RecordedRequest&) {
    nlohmann::json out = nlohmann::json::array();
    auto conns = realtime.connections();
    if (!conns.empty()) {
      for (const auto& f : conns.back().frames) {
        if (f.kind != ClientFrameKind::text) continue;
        auto event = nlohmann::json::parse(f.payload, nullptr, false);
        if (!event.is_object() || event.value("type", std::string()) == "input_audio_buffer.append") continue;
        out.push_back(std::move(event));
      }
    }
    return Reply::json(200, out.dump());
  });
  server.on("GET", std::string(kRealtimeSentPath), [&realtime](const RecordedRequest&) {
    nlohmann::json out = nlohmann::json::array();
    auto conns = realtime.connections();
    if (!conns.empty()) {
      for (const auto& f : conns.back().sent) {
        auto event = nlohmann::json::parse(f.payload, nullptr, false);
        // A scripted payload need not be JSON. Such a frame is still listed, with an empty type,
        // so the array has one entry for each recorded text frame.
        const bool typed = event.is_object() && event.contains("type") && event["type"].is_string();
        out.push_back({{"type", typed ? event["type"].get<std::string>() : std::string()},
                       {"bytes", f.payload.size()},
                       {"atNs", std::chrono::duration_cast<std::chrono::nanoseconds>(f.at.time_since_epoch()).count()}});
      }
    }
    return Reply::json(200, out.dump());
  });
}

}  // namespace vrix::standin
