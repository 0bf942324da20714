#pragma once
// The realtime stand-in in a process of its own, for the benchmarks that measure the listen session's
// traffic (so only the measuring process's CPU is counted), and the bare Beast client they compare the
// session's road with. Both ends read one monotonic clock.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <nlohmann/json.hpp>

#include "base/http.hpp"
#include "base/websocket.hpp"
#include "process/child_process.hpp"

namespace vrix::bench {

inline constexpr const char* kStandinToken = "bench-token";
inline constexpr const char* kRealtimeTarget = "/v1/realtime?model=gpt-realtime-2.1-mini";

// Context switches of every thread of this process so far, from /proc: the threads' own waits
// (voluntary: the hand-offs a road makes) and the preemptions a busy machine adds.
struct ContextSwitches {
  long voluntary = 0;
  long preempted = 0;
  long total() const { return voluntary + preempted; }
};

inline ContextSwitches context_switches() {
  ContextSwitches total;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::FILE* f = std::fopen((task.path() / "status").c_str(), "r");
    if (!f) continue;  // a thread that has just ended
    char line[256];
    long n = 0;
    while (std::fgets(line, sizeof line, f)) {
      if (std::sscanf(line, "voluntary_ctxt_switches: %ld", &n) == 1) total.voluntary += n;
      else if (std::sscanf(line, "nonvoluntary_ctxt_switches: %ld", &n) == 1) total.preempted += n;
    }
    std::fclose(f);
  }
  return total;
}

class RealtimeStandinProcess {
 public:
  // Starts build/<preset>/tools/standin/vrix-standin with the realtime stand-in and `extra` arguments.
  explicit RealtimeStandinProcess(std::vector<std::string> extra = {}) {
    const auto exe = std::filesystem::path(VRIX_BINARY_DIR) / "tools" / "standin" / "vrix-standin";
    std::vector<std::string> args = {"--token", kStandinToken, "--realtime"};
    args.insert(args.end(), extra.begin(), extra.end());
    auto spawned = platform::ChildProcess::spawn(exe.string(), args);
    if (!spawned) throw std::runtime_error("cannot start the stand-in: " + spawned.error().text);
    process_.emplace(std::move(*spawned));
    out_ = process_->take_stdout();
    for (int i = 0; i < 3; ++i) lines_.push_back(read_line());
  }
  ~RealtimeStandinProcess() {
    if (process_) process_->kill_and_wait();
  }
  RealtimeStandinProcess(const RealtimeStandinProcess&) = delete;
  RealtimeStandinProcess& operator=(const RealtimeStandinProcess&) = delete;

  std::string base() const { return lines_[0]; }
  std::string origin() const { return lines_[1]; }
  std::string ca() const { return lines_[2]; }

  // A fresh realtime secret from the HTTP stand-in.
  std::string mint() const {
    http::Client client(engine_);
    http::Request r{"POST", base() + "/api/ai/openai/realtime-session",
                    {{"Authorization", std::string("Bearer ") + kStandinToken}}, "{}"};
    auto reply = client.send_blocking(r);
    if (!reply || !reply->success()) throw std::runtime_error("mint failed");
    return nlohmann::json::parse(reply->body)["client_secret"]["value"].get<std::string>();
  }
  // The JSON answer of one of the stand-in's measurement routes; an empty array when it fails.
  nlohmann::json get(const std::string& path) const {
    http::Client client(engine_);
    auto reply = client.send_blocking(http::Request{"GET", base() + path, {}, std::nullopt});
    if (!reply) return nlohmann::json::array();
    return nlohmann::json::parse(reply->body);
  }

 private:
  std::string read_line() {
    std::string line;
    char c;
    while (::read(out_.get(), &c, 1) == 1 && c != '\n') line += c;
    return line;
  }

  std::optional<platform::ChildProcess> process_;
  platform::UniqueFd out_;
  std::shared_ptr<http::Engine> engine_ = std::make_shared<http::Engine>();
  std::vector<std::string> lines_;
};

// The floor: a bare Beast WSS client, connected and upgraded with a fresh secret, text frames on.
class BareRealtimeClient {
 public:
  explicit BareRealtimeClient(const RealtimeStandinProcess& standin)
      : tls_(boost::asio::ssl::context::tls_client), ws_(io_, tls_) {
    namespace beast = boost::beast;
    auto origin = *websocket::parse_wss_origin(standin.origin());
    tls_.load_verify_file(standin.ca());
    tls_.set_verify_mode(boost::asio::ssl::verify_peer);
    boost::asio::ip::tcp::resolver resolver(io_);
    beast::get_lowest_layer(ws_).connect(resolver.resolve(origin.host, origin.port));
    ws_.next_layer().set_verify_callback(boost::asio::ssl::host_name_verification(origin.host));
    ws_.next_layer().handshake(boost::asio::ssl::stream_base::client);
    std::string auth = "Bearer " + standin.mint();
    ws_.set_option(beast::websocket::stream_base::decorator(
        [auth](beast::websocket::request_type& req) { req.set(beast::http::field::authorization, auth); }));
    ws_.handshake(origin.authority(), kRealtimeTarget);
    ws_.text(true);
    // The write buffer the session's connection uses too: a floor that split each audio frame into
    // two TLS records would pay for a write the session does not make.
    ws_.write_buffer_bytes(websocket::kWriteBufferBytes);
  }
  auto& stream() { return ws_; }

 private:
  boost::asio::io_context io_;
  boost::asio::ssl::context tls_;
  boost::beast::websocket::stream<boost::asio::ssl::stream<boost::beast::tcp_stream>> ws_;
};

}  // namespace vrix::bench
