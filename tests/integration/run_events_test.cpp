// Run events, second launches and the bounded stops of the background sessions at exit.
#include <gtest/gtest.h>

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>
#include <type_traits>

#include "captured_log.hpp"
#include "plugins/single_instance.hpp"
#include "realtime/reading_follow_state.hpp"
#include "run_events.hpp"
#include "temp_dirs.hpp"
#include "test_app.hpp"
#include "wait.hpp"
#include "training/training_speech_state.hpp"

namespace vrix {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Creates the windows of `labels` (besides "main") and clears the record of "main".
void open_windows(test::TestApp& t, const std::vector<std::string>& labels) {
  t.on_main([&] {
    for (const auto& l : labels) {
      shell::WindowOptions o;
      o.label = l;
      o.visible = false;
      (void)t.app().windows().create(o);
    }
  });
}

std::vector<std::string> ops_since(test::TestApp& t, const std::string& label, std::size_t from) {
  auto ops = t.window(label)->operations();
  return std::vector<std::string>(ops.begin() + static_cast<long>(std::min(from, ops.size())), ops.end());
}

TEST(RunEvents, ReopenBringsTheFirstExistingOfAuthPermissionsUpdateMain) {
  struct Case {
    std::vector<std::string> windows;
    std::string expected;
  };
  const Case cases[] = {
      {{"auth"}, "auth"},
      {{"update", "auth"}, "auth"},
      {{"update"}, "update"},
      {{"permissions", "update"}, "permissions"},
      {{}, "main"},
      {{"input"}, "main"},
  };
  for (const auto& c : cases) {
    test::TestApp t;
    open_windows(t, c.windows);
    std::map<std::string, std::size_t> before;
    for (const auto& l : t.app().windows().labels()) before[l] = t.window(l)->operations().size();
    t.on_main([&] { on_run_event(t.app(), shell::RunEvent{shell::RunEventKind::reopen}); });
    for (const auto& l : t.app().windows().labels()) {
      auto ops = ops_since(t, l, before[l]);
      const std::vector<std::string> expected =
          l == c.expected ? std::vector<std::string>{"show", "focus"} : std::vector<std::string>{};
      EXPECT_EQ(ops, expected) << l << " for " << c.expected;
    }
  }
}

TEST(RunEvents, ASecondInstanceShowsMainUnlessASignInPermissionsOrUpdateWindowIsOpen) {
  struct Case {
    std::vector<std::string> windows;
    bool main_shown;
  };
  const Case cases[] = {{{}, true}, {{"input", "notes"}, true}, {{"auth"}, false}, {{"permissions"}, false},
                        {{"update"}, false}};
  for (const auto& c : cases) {
    test::TestApp t;
    open_windows(t, c.windows);
    auto before = t.window("main")->operations().size();
    std::thread([&] { on_second_instance(t.app(), {"vrix", "--x"}, "/"); }).join();
    t.on_main([] {});
    auto ops = ops_since(t, "main", before);
    const std::vector<std::string> expected =
        c.main_shown ? std::vector<std::string>{"show", "focus"} : std::vector<std::string>{};
    EXPECT_EQ(ops, expected) << c.windows.size();
    for (const auto& l : c.windows) EXPECT_TRUE(t.window(l)->operations().empty()) << l;
  }
}

// A reading-follow session whose task ends on its stop signal, or never.
realtime::ReadingFollowSession reading_follow(test::TestApp& t, bool hangs) {
  auto stop = std::make_shared<async::Event>();
  auto task = [](std::shared_ptr<async::Event> stop, asio::any_io_executor ex, bool hangs) -> asio::awaitable<async::Done> {
    if (hangs) {
      asio::steady_timer forever(ex, std::chrono::hours(1));
      boost::system::error_code ec;
      co_await forever.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    }
    co_await stop->wait();
    co_return async::Done{};
  };
  auto ex = t.app().runtime().executor();
  return realtime::ReadingFollowSession{"f1", stop, async::TaskHandle<async::Done>::spawn(ex, task(stop, ex, hangs))};
}

training::ActiveTrainingSpeech training_speech(test::TestApp& t, bool hangs) {
  auto stop = std::make_shared<async::Event>();
  auto ex = t.app().runtime().executor();
  auto task = [](std::shared_ptr<async::Event> stop, asio::any_io_executor ex,
                 bool hangs) -> asio::awaitable<Result<std::string>> {
    if (hangs) {
      asio::steady_timer forever(ex, std::chrono::hours(1));
      boost::system::error_code ec;
      co_await forever.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    }
    co_await stop->wait();
    co_return std::string("practice saved");
  };
  return training::ActiveTrainingSpeech{
      "s1", std::make_shared<Guarded<std::chrono::steady_clock::time_point>>(std::chrono::steady_clock::now()),
      async::TaskHandle<Result<std::string>>::spawn(ex, task(stop, ex, hangs)), stop};
}

double seconds_to_exit_event(test::TestApp& t) {
  auto start = std::chrono::steady_clock::now();
  t.on_main([&] { on_run_event(t.app(), shell::RunEvent{shell::RunEventKind::exit}); });
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST(RunEvents, ExitStopsBothSessionsAndLeavesTheHoldersEmpty) {
  test::TestApp t;
  auto reading = t.app().state().get<realtime::ReadingFollowState>();
  auto training = t.app().state().get<training::TrainingSpeechState>();
  **reading->lock() = reading_follow(t, false);
  **training->lock() = training_speech(t, false);
  EXPECT_LT(seconds_to_exit_event(t), 1.0);
  EXPECT_FALSE(**reading->lock());
  EXPECT_FALSE(**training->lock());
}

TEST(RunEvents, AnExitRequestStopsNoSession) {
  test::TestApp t;
  auto reading = t.app().state().get<realtime::ReadingFollowState>();
  **reading->lock() = reading_follow(t, false);
  t.on_main([&] { on_run_event(t.app(), shell::RunEvent{shell::RunEventKind::exit_requested}); });
  EXPECT_TRUE(**reading->lock());
}

TEST(RunEvents, AHungReadingFollowSessionHoldsExitForAboutFourSeconds) {
  test::TestApp t;
  auto reading = t.app().state().get<realtime::ReadingFollowState>();
  auto training = t.app().state().get<training::TrainingSpeechState>();
  **reading->lock() = reading_follow(t, true);
  **training->lock() = training_speech(t, false);
  double waited = seconds_to_exit_event(t);
  EXPECT_GE(waited, 3.9);
  EXPECT_LT(waited, 5.0);
  EXPECT_FALSE(**training->lock());
}

TEST(RunEvents, APoisonedReadingFollowLockStillLetsTheTrainingSpeechStop) {
  test::TestApp t;
  auto reading = t.app().state().get<realtime::ReadingFollowState>();
  auto training = t.app().state().get<training::TrainingSpeechState>();
  try {
    auto l = reading->lock();
    throw std::runtime_error("inside");
  } catch (const std::runtime_error&) {
  }
  ASSERT_FALSE(reading->lock());
  **training->lock() = training_speech(t, false);
  EXPECT_LT(seconds_to_exit_event(t), 1.0);
  EXPECT_FALSE(**training->lock());
}

TEST(SessionStops, EachStopWaitsItsLimitThenDropsTheTask) {
  test::TestApp t;
  EXPECT_EQ(realtime::kReadingFollowStopLimit, 4s);
  EXPECT_EQ(training::kTrainingSpeechStopLimit, 5s);

  auto in_time = training_speech(t, false);
  EXPECT_EQ(training::stop_training_speech_session(in_time, 2s), Result<std::string>("practice saved"));

  auto hung = training_speech(t, true);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(training::stop_training_speech_session(hung, 100ms),
            Result<std::string>(fail("training_speech_interrupted")));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 100ms);
  EXPECT_TRUE(hung.task.finished());

  auto hung_follow = reading_follow(t, true);
  start = std::chrono::steady_clock::now();
  realtime::stop_reading_follow_session(hung_follow, 100ms);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  EXPECT_TRUE(hung_follow.task.finished());
}

TEST(SessionStops, AStopSignalFiredBeforeOrDuringTheWaitEndsIt) {
  test::TestApp t;
  auto ex = t.app().runtime().executor();
  auto waiter = [](std::shared_ptr<async::Event> stop) -> asio::awaitable<async::Done> {
    co_await stop->wait();
    co_return async::Done{};
  };
  for (int i = 0; i < 50; ++i) {
    auto stop = std::make_shared<async::Event>();
    if (i % 2 == 0) stop->raise();
    auto task = async::TaskHandle<async::Done>::spawn(ex, waiter(stop));
    if (i % 2 == 1) std::thread([stop] { stop->raise(); }).join();
    ASSERT_TRUE(task.wait_for(2s)) << i;
    EXPECT_TRUE(task.result()) << i;
  }
}

TEST(SingleInstance, ASecondLaunchHandsOverAndEndsWithStatusZero) {
  test::TestApp first;
  EXPECT_TRUE(fs::exists(first.root() / "run" / "app.vrix.desktop_si.sock"));
  auto before = first.window("main")->operations().size();
  auto exit_codes = std::make_shared<std::vector<int>>();
  auto services = [exit_codes](shell::Application& a) {
    a.tuning().set(std::make_shared<plugins::SecondLaunchExit>(
        plugins::SecondLaunchExit{[exit_codes](int code) { exit_codes->push_back(code); }}));
  };
  EXPECT_THROW(test::TestApp(test::TestAppOptions{.tuning = services, .root = first.root()}), std::runtime_error);
  EXPECT_EQ(*exit_codes, std::vector<int>{0});
  EXPECT_TRUE(test::wait_until([&] { return ops_since(first, "main", before) == std::vector<std::string>{"show", "focus"}; }))
      << "the first instance to show and focus its main window";
}

// The exit status of a launch whose message could not be written: the instance hung up first.
constexpr int kPeerHungUp = 12;

// Sends a launch message to `socket` from a child process running as user `uid`; its exit status.
// The write never raises SIGPIPE: an instance that refuses the peer may close before the message is
// written, and that must read as a status, not as a child killed by a signal.
int launch_as(uid_t uid, const fs::path& socket) {
  pid_t pid = ::fork();
  if (pid == 0) {
    if (::setgid(uid) != 0 || ::setuid(uid) != 0) ::_exit(10);
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, socket.c_str(), sizeof addr.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) ::_exit(11);
    const char msg[] = "{\"args\":[\"vrix\"],\"cwd\":\"/\"}\n";
    if (::send(fd, msg, sizeof msg - 1, MSG_NOSIGNAL) < 0) ::_exit(kPeerHungUp);
    ::close(fd);
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(SingleInstance, ALaunchByAnotherUserIsRefused) {
  if (::getuid() != 0) GTEST_SKIP() << "needs to run as root to act as another user";
  // The other user must reach the socket: its folders go under /tmp, which every user can pass
  // through, not under a TMPDIR that may be private to us.
  test::TestApp t(test::TestAppOptions{.root = test::make_temp_dir("vrix-test-", "/tmp")});
  auto socket = t.app().plugin<plugins::SingleInstancePlugin>()->socket_path();
  // Open the way on purpose, as a careless setup might: the peer check must still hold.
  fs::permissions(t.root(), fs::perms::all, fs::perm_options::replace);
  fs::permissions(socket.parent_path(), fs::perms::all, fs::perm_options::replace);
  fs::permissions(socket, fs::perms::all, fs::perm_options::replace);
  auto captured = std::make_shared<test::CapturedLog>();
  log::set_sink(captured);  // after start-up: the log plug-in installs its own sink there
  auto before = t.window("main")->operations().size();
  // The instance may hang up on the other user before or after its message is written.
  const int other = launch_as(65534, socket);
  ASSERT_TRUE(other == 0 || other == kPeerHungUp) << "the other user's launch ended with " << other;
  // The refusal is the whole of that connection's handling: nothing of it can show up later.
  EXPECT_TRUE(test::wait_until([&] { return !captured->containing("refused a connection from another user").empty(); }, 30s));
  t.on_main([] {});
  EXPECT_TRUE(ops_since(t, "main", before).empty());
  // The same message from our own user is taken.
  ASSERT_EQ(launch_as(::getuid(), socket), 0);
  EXPECT_TRUE(test::wait_until([&] { return !ops_since(t, "main", before).empty(); }, 30s));
  log::set_sink(nullptr);
}

TEST(SingleInstance, TheSocketLivesInAPrivateFolderAndIsRemovedAtExit) {
  auto root = test::make_temp_root();
  fs::path socket;
  {
    test::TestApp t(test::TestAppOptions{.root = root});
    socket = t.app().plugin<plugins::SingleInstancePlugin>()->socket_path();
    struct stat st {};
    ASSERT_EQ(::stat(socket.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0077, 0u);
  }
  EXPECT_FALSE(fs::exists(socket));
  // A runtime folder open to other users is not used: a folder under our own state directory is,
  // which no other user can take first, and /tmp only when its path would not fit a socket address.
  ::chmod((root / "run").c_str(), 0755);
  const auto long_state = root / std::string(120, 's');
  struct Case {
    fs::path state_home;
    fs::path expected;
  } cases[] = {
      {root / "state", root / "state" / "app.vrix.desktop" / "run"},
      {long_state, fs::path("/tmp") / ("app.vrix.desktop-" + std::to_string(::getuid()))},
  };
  for (const auto& c : cases) {
    Config config;
    config.state_home = c.state_home.string();
    config.runtime_dir = (root / "run").string();
    auto dir = plugins::private_runtime_dir(config, "app.vrix.desktop");
    ASSERT_TRUE(dir) << dir.error();
    EXPECT_EQ(*dir, c.expected);
    struct stat st {};
    ASSERT_EQ(::stat(dir->c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, ::getuid());
  }
}

TEST(SingleInstance, AnOversizedLaunchMessageIsRefusedAndLogged) {
  test::TestApp t;
  auto socket = t.app().plugin<plugins::SingleInstancePlugin>()->socket_path();
  auto before = t.window("main")->operations().size();
  {
    asio::io_context io;
    asio::local::stream_protocol::socket s(io);
    s.connect(asio::local::stream_protocol::endpoint(socket.string()));
    std::string message = "{\"args\":[\"" + std::string(100 * 1024, 'a') + "\"],\"cwd\":\"/\"}\n";
    boost::system::error_code ec;
    asio::write(s, asio::buffer(message), ec);  // the instance may close its end once it has enough
  }
  const auto log_path = t.root() / "state" / "app.vrix.desktop" / "logs" / "Vrix.log";
  const std::string refused = "[single-instance] refused a launch message longer than 65536 bytes";
  EXPECT_TRUE(test::wait_until([&] {
    std::ifstream in(log_path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str().find(refused) != std::string::npos;
  })) << "the log to say: " << refused;
  t.on_main([] {});
  EXPECT_TRUE(ops_since(t, "main", before).empty());  // nothing of it was acted on
}

// A raw connection to a running instance's socket, as a launch (or a stuck peer) would open it.
class RawLaunch {
 public:
  explicit RawLaunch(const fs::path& socket) : fd_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, socket.c_str(), sizeof addr.sun_path - 1);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~RawLaunch() { close(); }
  RawLaunch(const RawLaunch&) = delete;
  RawLaunch& operator=(const RawLaunch&) = delete;

  bool connected() const { return connected_; }
  bool write(std::string_view text) { return ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size()); }
  // True once the instance has closed its end; waits up to `limit` (a guard against a hang, not a
  // measured period).
  bool closed_by_instance(std::chrono::milliseconds limit = 10s) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(limit.count())) <= 0) return false;
    char c;
    const auto n = ::recv(fd_, &c, 1, 0);
    // A peer that closes with our bytes unread resets the connection instead.
    return n == 0 || (n < 0 && errno == ECONNRESET);
  }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
  bool connected_ = false;
};

// Waits until the instance's log holds `line`.
bool wait_for_log(test::TestApp& t, const std::string& line) {
  const auto log_path = t.root() / "state" / "app.vrix.desktop" / "logs" / "Vrix.log";
  return test::wait_until([&] {
    std::ifstream in(log_path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str().find(line) != std::string::npos;
  });
}

std::function<void(shell::Application&)> with_single_instance_limits(plugins::SingleInstanceLimits limits) {
  return [limits](shell::Application& a) {
    a.tuning().set(std::make_shared<plugins::SingleInstanceLimits>(limits));
  };
}

TEST(SingleInstance, ALaunchThatSendsNoWholeMessageIsDroppedAtItsReadDeadline) {
  test::TestApp t(test::TestAppOptions{.tuning = with_single_instance_limits({.read_deadline = 100ms})});
  auto before = t.window("main")->operations().size();
  RawLaunch stuck(t.app().plugin<plugins::SingleInstancePlugin>()->socket_path());
  ASSERT_TRUE(stuck.connected());
  ASSERT_TRUE(stuck.write(R"({"args":["vrix"],"cwd":)"));  // and never the rest
  EXPECT_TRUE(stuck.closed_by_instance());
  EXPECT_TRUE(wait_for_log(t, "[single-instance] refused a launch that sent no whole message within 100 ms"));
  t.on_main([] {});
  EXPECT_TRUE(ops_since(t, "main", before).empty());
}

TEST(SingleInstance, LaunchesBeyondTheCapAreRefusedUntilOneEnds) {
  test::TestApp t(
      test::TestAppOptions{.tuning = with_single_instance_limits({.read_deadline = 60s, .max_connections = 2})});
  const auto socket = t.app().plugin<plugins::SingleInstancePlugin>()->socket_path();
  auto before = t.window("main")->operations().size();
  RawLaunch first(socket), second(socket);
  ASSERT_TRUE(first.connected() && second.connected());
  RawLaunch third(socket);
  ASSERT_TRUE(third.connected());
  EXPECT_TRUE(third.closed_by_instance()) << "two launches are served already";
  EXPECT_TRUE(wait_for_log(t, "[single-instance] refused a launch: 2 are being served already"));
  // Once one of the two ends, a launch is taken again.
  first.close();
  bool shown = false;
  for (int attempt = 0; attempt < 100 && !shown; ++attempt) {
    RawLaunch next(socket);
    ASSERT_TRUE(next.connected());
    ASSERT_TRUE(next.write("{\"args\":[\"vrix\"],\"cwd\":\"/\"}\n"));
    EXPECT_TRUE(next.closed_by_instance());
    t.on_main([] {});
    shown = test::wait_until([&] { return !ops_since(t, "main", before).empty(); }, 100ms);
  }
  EXPECT_TRUE(shown) << "a launch message to show the main window";
}

// A running instance, as a later launch in the same process finds it: how the launches handed over
// to it end, its socket's file as it was at start, and the record of "main" from then on.
struct RunningInstance {
  std::shared_ptr<std::vector<int>> exit_codes = std::make_shared<std::vector<int>>();
  test::TestApp app{test::TestAppOptions{.tuning = [codes = exit_codes](shell::Application& a) {
    a.tuning().set(std::make_shared<plugins::SecondLaunchExit>(
        plugins::SecondLaunchExit{[codes](int code) { codes->push_back(code); }}));
  }}};
  fs::path socket = app.app().plugin<plugins::SingleInstancePlugin>()->socket_path();
  ino_t socket_inode = inode_of(socket);
  std::size_t main_ops = app.window("main")->operations().size();

  static ino_t inode_of(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
  }
  // Whether "main" was shown and focused, as a launch taken over asks, since the start.
  bool brought_forward() {
    return test::wait_until([&] {
      app.on_main([] {});
      return ops_since(app, "main", main_ops) == std::vector<std::string>{"show", "focus"};
    });
  }
};

// A launch whose arguments do not fit what the instance takes is cut to fit and handed over; the
// running instance keeps its socket.
TEST(SingleInstance, AnOversizedLaunchIsCutToFitAndTheInstanceKeepsItsSocket) {
  RunningInstance first;
  ASSERT_NE(first.socket_inode, 0u);

  // Larger than the socket's buffer, so an uncut message could never be written whole.
  plugins::SingleInstancePlugin launch({}, {"vrix", std::string(300 * 1024, 'a')});
  testing::internal::CaptureStderr();
  auto r = launch.initialize(first.app.app());
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "the program already runs; the launch was handed over to it");
  EXPECT_EQ(*first.exit_codes, std::vector<int>{0});
  EXPECT_NE(err.find("the launch arguments are too long to hand over; the last one is dropped"), std::string::npos);

  EXPECT_EQ(RunningInstance::inode_of(first.socket), first.socket_inode) << "the running instance's socket is untouched";
  EXPECT_TRUE(first.brought_forward()) << "the cut launch was taken";
}

// Runs `f` on a thread of its own on which every send fails as it does once the receiving end has
// gone away (EPIPE). The kernel refuses the calls of that thread alone, so the code under test runs
// unchanged; none when the kernel takes no such filter.
template <class F>
std::optional<std::invoke_result_t<F>> with_failing_sends(F f) {
  std::optional<std::invoke_result_t<F>> out;
  std::thread([&] {
    sock_filter filter[] = {
        {BPF_LD | BPF_W | BPF_ABS, 0, 0, offsetof(seccomp_data, nr)},
        {BPF_JMP | BPF_JEQ | BPF_K, 0, 1, __NR_sendto},
        {BPF_RET | BPF_K, 0, 0, SECCOMP_RET_ERRNO | (EPIPE & SECCOMP_RET_DATA)},
        {BPF_RET | BPF_K, 0, 0, SECCOMP_RET_ALLOW},
    };
    sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &program) != 0) return;
    out.emplace(f());
  }).join();
  return out;
}

// A running instance accepted the launch but the launch could not be sent to it: the launch ends
// with an error instead of as handed over, and neither replaces the instance's socket nor starts
// an instance of its own beside it.
TEST(SingleInstance, ALaunchThatCannotBeSentEndsWithAnErrorAndLeavesTheRunningInstanceAlone) {
  RunningInstance first;
  ASSERT_NE(first.socket_inode, 0u);

  plugins::SingleInstancePlugin launch({}, {"vrix"});
  auto r = with_failing_sends([&] { return launch.initialize(first.app.app()); });
  if (!r) GTEST_SKIP() << "the kernel takes no system-call filter here";
  ASSERT_FALSE(*r);
  EXPECT_EQ(r->error(), "the program already runs, but the launch could not be handed over to it: Broken pipe");
  EXPECT_TRUE(first.exit_codes->empty()) << "a launch that was not handed over must not end as one that was";
  launch.on_exit(first.app.app());  // a launch that never listened removes nothing on its way out

  EXPECT_EQ(RunningInstance::inode_of(first.socket), first.socket_inode) << "the running instance's socket is untouched";
  first.app.on_main([] {});
  EXPECT_TRUE(ops_since(first.app, "main", first.main_ops).empty());
  // The running instance still takes the next launch.
  RawLaunch next(first.socket);
  ASSERT_TRUE(next.connected());
  ASSERT_TRUE(next.write("{\"args\":[\"vrix\"],\"cwd\":\"/\"}\n"));
  EXPECT_TRUE(first.brought_forward());
}

TEST(SingleInstance, ALeftOverSocketFileIsReplaced) {
  auto root = test::make_temp_root();
  { test::TestApp t(test::TestAppOptions{.root = root}); }
  // A socket file from a run that ended without removing it: nobody listens on it.
  fs::path socket = root / "run" / "app.vrix.desktop_si.sock";
  {
    asio::io_context io;
    asio::local::stream_protocol::acceptor a(io, asio::local::stream_protocol::endpoint(socket.string()));
  }
  ASSERT_TRUE(fs::exists(socket));
  test::TestApp t(test::TestAppOptions{.root = root});
  auto a = t.invoke("get_version");
  EXPECT_TRUE(a.ok);
}

}  // namespace
}  // namespace vrix
