#include "plugins/single_instance.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/app_dirs.hpp"
#include "base/async/clock_wait.hpp"
#include "base/clock.hpp"
#include "base/json.hpp"
#include "base/log.hpp"
#include "shell/application.hpp"

namespace vrix::plugins {

namespace {

constexpr const char* kTarget = "app_lib::single_instance";
// After a failed accept (descriptors exhausted), before the next try.
constexpr std::chrono::milliseconds kAcceptBackOff{200};

// Descriptors that Asio opens carry no close-on-exec flag: a restarted program would inherit them.
void set_close_on_exec(int fd) {
  int flags = ::fcntl(fd, F_GETFD);
  if (flags >= 0) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
}

std::string errno_text(std::string_view what) { return std::string(what) + ": " + std::strerror(errno); }

// The directory must be a real directory owned by us and closed to everyone else.
Result<void> check_private(const std::filesystem::path& dir) {
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) return fail(errno_text("cannot inspect " + dir.string()));
  if (!S_ISDIR(st.st_mode)) return fail(dir.string() + " is not a directory");
  if (st.st_uid != ::getuid()) return fail(dir.string() + " belongs to another user");
  if ((st.st_mode & 0077) != 0) return fail(dir.string() + " is open to other users");
  return {};
}

bool peer_is_us(int fd) {
  struct ucred cred {};
  socklen_t len = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  return cred.uid == ::getuid();
}

std::string working_directory() {
  std::error_code ec;
  auto p = std::filesystem::current_path(ec);
  return ec ? std::string() : p.string();
}

// Connects to a running instance: the descriptor, or -1 when none listens there.
int connect_to(const std::filesystem::path& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool send_all(int fd, const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// The message of one launch, with its read deadline: the socket is closed when it passes.
asio::awaitable<void> serve_one(std::weak_ptr<shell::Application> weak_app, SecondInstanceCallback callback,
                                asio::local::stream_protocol::socket socket, std::chrono::milliseconds read_deadline) {
  set_close_on_exec(socket.native_handle());
  if (!peer_is_us(socket.native_handle())) {
    log::warn(kTarget, "[single-instance] refused a connection from another user");
    co_return;
  }
  bool timed_out = false;
  std::string buffer;
  boost::system::error_code ec;
  {
    // Closing the socket ends the read at once; the deadline is called off when the read ends first.
    const async::ScheduledCall deadline(Clock::system(), socket.get_executor(), read_deadline, [&socket, &timed_out] {
      timed_out = true;
      boost::system::error_code ignored;
      socket.close(ignored);
    });
    co_await asio::async_read_until(socket, asio::dynamic_buffer(buffer, kMaxLaunchMessage), '\n',
                                    asio::redirect_error(asio::use_awaitable, ec));
  }
  if (timed_out) {
    log::warn(kTarget, "[single-instance] refused a launch that sent no whole message within {} ms", read_deadline.count());
    co_return;
  }
  if (ec == asio::error::not_found) {
    log::warn(kTarget, "[single-instance] refused a launch message longer than {} bytes", kMaxLaunchMessage);
    co_return;
  }
  if (ec) co_return;
  auto message = parse_launch_message(std::string_view(buffer).substr(0, buffer.find('\n')));
  if (!message) {
    log::warn(kTarget, "[single-instance] refused a launch message that is not a JSON object");
    co_return;
  }
  auto& [args, cwd] = *message;
  if (auto app = weak_app.lock(); app && callback) callback(*app, args, cwd);
}

asio::awaitable<void> accept_loop(std::weak_ptr<shell::Application> weak_app, SecondInstanceCallback callback,
                                  std::shared_ptr<asio::local::stream_protocol::acceptor> acceptor,
                                  SingleInstanceLimits limits) {
  auto serving = std::make_shared<int>(0);  // touched on the acceptor's strand only
  const std::shared_ptr<const Clock> clock = Clock::system();
  for (;;) {
    boost::system::error_code ec;
    auto socket = co_await acceptor->async_accept(asio::redirect_error(asio::use_awaitable, ec));
    if (ec == asio::error::operation_aborted || !acceptor->is_open()) co_return;
    if (ec) {
      // Out of descriptors, most likely: trying again at once would only spin.
      log::warn(kTarget, "[single-instance] accepting a launch failed: {}", ec.message());
      co_await async::sleep_for(*clock, kAcceptBackOff);
      continue;
    }
    if (*serving >= limits.max_connections) {
      log::warn(kTarget, "[single-instance] refused a launch: {} are being served already", limits.max_connections);
      continue;  // the socket closes here
    }
    ++*serving;
    // Each launch is served on its own, so one that never finishes its message holds up no other.
    asio::co_spawn(acceptor->get_executor(), serve_one(weak_app, callback, std::move(socket), limits.read_deadline),
                   [serving](std::exception_ptr) { --*serving; });
  }
}


}  // namespace

std::optional<LaunchMessage> parse_launch_message(std::string_view line) {
  auto parsed = json::parse(line);
  if (!parsed || !parsed->value.is_object()) return std::nullopt;
  LaunchMessage out;
  if (auto it = parsed->value.find("args"); it != parsed->value.end() && it->is_array())
    for (const auto& a : *it)
      if (a.is_string()) out.args.push_back(a.get<std::string>());
  if (auto it = parsed->value.find("cwd"); it != parsed->value.end() && it->is_string()) out.cwd = it->get<std::string>();
  return out;
}

std::string launch_message(std::vector<std::string> args, const std::string& cwd) {
  for (;;) {
    std::string text = json::write(json::Value{{"args", args}, {"cwd", cwd}}) + "\n";
    if (text.size() <= kMaxLaunchMessage || args.empty()) return text;
    std::fprintf(stderr, "vrix: the launch arguments are too long to hand over; the last one is dropped\n");
    args.pop_back();
  }
}


Result<std::filesystem::path> private_runtime_dir(const Config& config, const std::string& identifier) {
  if (const auto& runtime_dir = config.runtime_dir; runtime_dir && runtime_dir->starts_with('/')) {
    std::filesystem::path dir(*runtime_dir);
    if (check_private(dir)) return dir;
    log::warn(kTarget, "[single-instance] XDG_RUNTIME_DIR {} is not private to this user; using a folder of our own",
              *runtime_dir);
  }
  // A folder in /tmp can be taken first by another local user; one under our own state directory
  // cannot. It is used unless the socket's path would pass the limit of a socket address.
  const std::size_t socket_name = identifier.size() + std::string_view("/_si.sock").size();
  if (auto state = app_state_dir(config, identifier)) {
    std::filesystem::path dir = *state / "run";
    std::error_code ec;
    std::filesystem::create_directories(dir.parent_path(), ec);
    if (dir.native().size() + socket_name < sizeof(sockaddr_un{}.sun_path) &&
        (::mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST) && check_private(dir))
      return dir;
  }
  std::filesystem::path dir = std::filesystem::path("/tmp") / (identifier + "-" + std::to_string(::getuid()));
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return fail(errno_text("cannot create " + dir.string()));
  VRIX_TRY(check_private(dir));
  return dir;
}

SingleInstancePlugin::~SingleInstancePlugin() { close(); }

Result<void> SingleInstancePlugin::initialize(shell::Application& app) {
  auto dir = VRIX_TRY(private_runtime_dir(app.environment(), app.config().identifier));
  socket_path_ = dir / (app.config().identifier + "_si.sock");
  if (socket_path_.native().size() >= sizeof(sockaddr_un{}.sun_path))
    return fail("the single-instance socket path is too long: " + socket_path_.string());

  if (int fd = connect_to(socket_path_); fd >= 0) {
    // The directory is ours alone, but check the listener anyway before handing anything over.
    if (peer_is_us(fd)) {
      bool sent = send_all(fd, launch_message(args_, working_directory()));
      const int send_error = errno;
      ::close(fd);
      // A running instance accepted us: its socket is never replaced, even when the hand-over failed.
      if (!sent)
        return fail(std::string("the program already runs, but the launch could not be handed over to it: ") +
                    std::strerror(send_error));
      if (auto exit = app.tuning().get<SecondLaunchExit>(); exit.exit) {
        exit.exit(0);
      } else {
        std::fflush(nullptr);
        std::_Exit(0);
      }
      return fail("the program already runs; the launch was handed over to it");
    } else {
      ::close(fd);
      return fail("the single-instance socket " + socket_path_.string() + " belongs to another user");
    }
  }

  // Nobody listens: a socket file left by an ended run is replaced; anything else is left alone.
  struct stat st {};
  if (::lstat(socket_path_.c_str(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode)) return fail(socket_path_.string() + " exists and is not a socket");
    ::unlink(socket_path_.c_str());
  }
  try {
    // One strand for the acceptor, its loop and its closing, which may come from another thread.
    acceptor_ = std::make_shared<asio::local::stream_protocol::acceptor>(asio::make_strand(app.runtime().executor()));
    asio::local::stream_protocol::endpoint endpoint(socket_path_.string());
    acceptor_->open(endpoint.protocol());
    set_close_on_exec(acceptor_->native_handle());
    acceptor_->bind(endpoint);
    ::chmod(socket_path_.c_str(), 0600);
    acceptor_->listen();
  } catch (const boost::system::system_error& e) {
    return fail("the single-instance socket " + socket_path_.string() + " cannot listen: " + e.what());
  }
  listening_ = true;
  asio::co_spawn(acceptor_->get_executor(),
                 accept_loop(app.weak_from_this(), callback_, acceptor_, app.tuning().get<SingleInstanceLimits>()),
                 asio::detached);
  return {};
}

void SingleInstancePlugin::close() {
  if (!listening_) return;
  listening_ = false;
  if (acceptor_) {
    auto acceptor = acceptor_;
    asio::post(acceptor->get_executor(), [acceptor] {
      boost::system::error_code ec;
      acceptor->close(ec);
    });
  }
  ::unlink(socket_path_.c_str());
}

void SingleInstancePlugin::on_exit(shell::Application&) { close(); }

}  // namespace vrix::plugins
