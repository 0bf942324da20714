#pragma once
// One running instance per user. The first launch listens on a local socket named after the
// application identifier ("<identifier>_si.sock") in the user's private runtime directory
// (see `private_runtime_dir`); a later launch connects, hands over its arguments and working
// directory, and exits with status 0. A launch whose hand-over fails after a running instance
// accepted it ends with an error: the running instance's socket is never replaced.
//
// Both sides check that the other end belongs to the same user before they act: a socket left by
// another user is never written to, and a connection from another user is refused.
//
// Threads: `initialize` runs while the application is built, on the main thread before its event
// loop, and blocks on the socket (a later launch's whole hand-over happens there). The running
// instance accepts and reads launches on a strand of the runtime, and the callback runs on it.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <string>
#include <vector>

#include "base/async/asio.hpp"
#include "base/config.hpp"
#include "shell/plugin.hpp"

namespace vrix::shell {
class Application;
}

namespace vrix::plugins {

using SecondInstanceCallback =
    std::function<void(shell::Application&, const std::vector<std::string>& args, const std::string& cwd)>;

// How a later launch ends once it has handed over (the process exits; tests record it instead).
struct SecondLaunchExit {
  std::function<void(int code)> exit;
};

// What the running instance grants each launch. The defaults are the program's; tests register
// their own as a service before the plug-in starts.
struct SingleInstanceLimits {
  // A launch that has not sent its whole message by then is dropped.
  std::chrono::milliseconds read_deadline{5000};
  // Launches served at once; more are refused until one ends.
  int max_connections = 16;
};

class SingleInstancePlugin final : public shell::Plugin {
 public:
  explicit SingleInstancePlugin(SecondInstanceCallback callback = {}, std::vector<std::string> args = {})
      : callback_(std::move(callback)), args_(std::move(args)) {}
  ~SingleInstancePlugin() override;

  std::string_view name() const override { return "single-instance"; }
  Result<void> initialize(shell::Application& app) override;
  void on_exit(shell::Application& app) override;

  const std::filesystem::path& socket_path() const { return socket_path_; }

 private:
  void close();

  SecondInstanceCallback callback_;
  std::vector<std::string> args_;
  std::filesystem::path socket_path_;
  std::shared_ptr<asio::local::stream_protocol::acceptor> acceptor_;
  bool listening_ = false;
};

// What a later launch hands over: one JSON object on one line, {"args": [...], "cwd": "..."}, of at
// most kMaxLaunchMessage bytes with its line feed. Members of another type are ignored, as are
// arguments that are not texts.
inline constexpr std::size_t kMaxLaunchMessage = 64 * 1024;
struct LaunchMessage {
  std::vector<std::string> args;
  std::string cwd;
};
// The message of a line (without its line feed), or none when it is not a JSON object.
std::optional<LaunchMessage> parse_launch_message(std::string_view line);
// The line a later launch sends, its last arguments dropped until it fits kMaxLaunchMessage.
std::string launch_message(std::vector<std::string> args, const std::string& cwd);

// The private directory that holds the socket: the configured $XDG_RUNTIME_DIR when it is ours alone, else "run"
// in the application's state directory (when the socket path fits a socket address), else
// /tmp/<identifier>-<uid>; each created with mode 0700. Fails when the last is not ours alone either.
Result<std::filesystem::path> private_runtime_dir(const Config& config, const std::string& identifier);

}  // namespace vrix::plugins
