/*
 * Starts child programs with posix_spawn and follows each until its exit status is collected.
 * Spawning prepares pipes, descriptor actions, signal settings and a filtered environment, then
 * hands the pid and the read ends to an owning object. The waiting calls go through try_reap,
 * which stores the status; from then on the pid is neither signalled nor waited for, as the system
 * may reuse it. Destroying or overwriting an owner kills and reaps a child not yet reaped, unless
 * release gave the pid away first.
 */
#include "process/child_process.hpp"

#include "process/child_reaper.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <cstring>
#include <thread>

extern char** environ;

namespace vrix::platform {

const std::vector<std::string>& ChildEnvironment::withheld() {
  static const std::vector<std::string> names{"VRIX_DEV_AUTH_TOKEN"};
  return names;
}

ChildEnvironment::ChildEnvironment() {
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry(*e);
    // An entry without "=" counts as a name in full, since find then returns npos.
    std::string_view name = entry.substr(0, entry.find('='));
    bool secret = std::any_of(withheld().begin(), withheld().end(), [&](const std::string& w) { return w == name; });
    if (!secret) entries_.emplace_back(entry);
  }
  // Pointers are taken only once entries_ is complete: growth moves the strings, and short ones
  // keep their text inside the object.
  for (auto& entry : entries_) pointers_.push_back(entry.data());
  pointers_.push_back(nullptr);
}

void UniqueFd::reset() {
  // Storing -1 afterwards keeps a second reset from closing a number that has since been reused.
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

namespace {

struct Pipe {
  UniqueFd read;
  UniqueFd write;
};

Result<Pipe> make_pipe() {
  int fds[2];
  // The flag is set as the pipe is created, leaving no moment in which a spawn on another thread
  // could inherit it.
  if (::pipe2(fds, O_CLOEXEC) != 0) return fail(std::strerror(errno));
  return Pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

// Frees the spawn attributes and file actions on every way out.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  // Each flag is set only after its init succeeded, because destroying an uninitialised object is
  // undefined.
  bool actions_ready = false;
  bool attr_ready = false;
  ~SpawnSetup() {
    if (actions_ready) posix_spawn_file_actions_destroy(&actions);
    if (attr_ready) posix_spawnattr_destroy(&attr);
  }
};

// A child that exits with 3 sets code to 3; one killed by SIGKILL sets signal to 9. The other
// field keeps its default.
ChildExit decode_status(int status) {
  ChildExit e;
  if (WIFEXITED(status)) e.code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) e.signal = WTERMSIG(status);
  return e;
}

}  // namespace

Result<ChildProcess> ChildProcess::spawn(const std::string& program, const std::vector<std::string>& args,
                                         SpawnOptions options) {
  std::optional<Pipe> out, err;
  if (options.pipe_stdout) {
    auto p = VRIX_TRY(make_pipe());
    out = std::move(p);
  }
  if (options.pipe_stderr) {
    auto p = VRIX_TRY(make_pipe());
    err = std::move(p);
  }

  SpawnSetup setup;
  // The posix_spawn family returns its error number instead of setting errno.
  if (int rc = posix_spawn_file_actions_init(&setup.actions); rc != 0) return fail(std::strerror(rc));
  setup.actions_ready = true;
  if (int rc = posix_spawnattr_init(&setup.attr); rc != 0) return fail(std::strerror(rc));
  setup.attr_ready = true;

  // dup2 onto 1 and 2 clears close-on-exec on the copies; the originals stay close-on-exec.
  int rc = 0;
  // The child runs these actions in the order added, so the copies onto 1 and 2 must come before
  // the originals are closed from 3 up.
  if (out && rc == 0) rc = posix_spawn_file_actions_adddup2(&setup.actions, out->write.get(), STDOUT_FILENO);
  if (err && rc == 0) rc = posix_spawn_file_actions_adddup2(&setup.actions, err->write.get(), STDERR_FILENO);
  if (options.null_stdin && rc == 0)
    rc = posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // Whatever another part of the program opened without close-on-exec, the child gets none of it.
  if (rc == 0) rc = posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
  if (rc != 0) return fail(std::strerror(rc));

  // The child starts with default signal handling and nothing blocked, whatever this program ignores
  // (an ignored SIGPIPE would otherwise be inherited).
  sigset_t defaults, empty;
  sigemptyset(&empty);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGHUP);
  posix_spawnattr_setsigdefault(&setup.attr, &defaults);
  posix_spawnattr_setsigmask(&setup.attr, &empty);
  // Without these flags the two signal sets above would be ignored.
  posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  std::vector<std::string> argv_text;
  argv_text.reserve(args.size() + 1);
  argv_text.push_back(program);
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // Done after argv_text is filled, as the pointers refer to its strings.
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t pid = -1;
  // Must outlive the spawn call, which reads its pointers.
  ChildEnvironment environment;
  rc = options.search_path
           ? ::posix_spawnp(&pid, program.c_str(), &setup.actions, &setup.attr, argv.data(), environment.get())
           : ::posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attr, argv.data(), environment.get());
  if (rc != 0) return fail(std::strerror(rc));

  ChildProcess child;
  child.pid_ = pid;
  if (out) child.stdout_ = std::move(out->read);
  if (err) child.stderr_ = std::move(err->read);
  return child;  // the write ends close here, so the reader sees the end when the child ends
}

ChildProcess::ChildProcess(ChildProcess&& o) noexcept
    : pid_(std::exchange(o.pid_, -1)), stdout_(std::move(o.stdout_)), stderr_(std::move(o.stderr_)), exit_(o.exit_) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& o) noexcept {
  if (this != &o) {
    // The child held so far is killed and reaped before its pid is overwritten.
    reap_or_forget();
    pid_ = std::exchange(o.pid_, -1);
    stdout_ = std::move(o.stdout_);
    stderr_ = std::move(o.stderr_);
    exit_ = o.exit_;
  }
  return *this;
}

ChildProcess::~ChildProcess() { reap_or_forget(); }

void ChildProcess::reap_or_forget() {
  if (pid_ > 0 && !exit_) kill_and_wait();
  pid_ = -1;
}

bool ChildProcess::try_reap(bool block) {
  // Also guards waitpid, which would take -1 to mean any child of this process.
  if (pid_ <= 0 || exit_) return true;
  int status = 0;
  for (;;) {
    pid_t r = ::waitpid(pid_, &status, block ? 0 : WNOHANG);
    if (r == pid_) {
      exit_ = decode_status(status);
      return true;
    }
    // Zero comes only from the non-blocking form and means the child still runs.
    if (r == 0) return false;
    if (errno == EINTR) continue;
    // ECHILD: someone else reaped it; it is gone either way.
    exit_ = ChildExit{};
    return true;
  }
}

bool ChildProcess::running() { return !try_reap(false); }

void ChildProcess::kill() {
  // Until it is reaped, an ended child keeps its pid reserved, so the signal cannot reach a
  // stranger.
  if (pid_ > 0 && !exit_) ::kill(pid_, SIGKILL);
}

ChildExit ChildProcess::wait() {
  try_reap(true);
  return exit_.value_or(ChildExit{});
}

std::optional<ChildExit> ChildProcess::wait_for(std::chrono::milliseconds timeout) {
  auto until = std::chrono::steady_clock::now() + timeout;
  // Reaping is tried before the clock is checked, so even a zero timeout reports a child that has
  // already ended.
  while (!try_reap(false)) {
    // Rounded up so that 0.4 ms left becomes a 1 ms wait and not an early timeout.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left <= std::chrono::milliseconds(0)) return std::nullopt;
    // Sleeps until the child ends or the time is up; the loop then reaps it or gives up.
    (void)wait_for_exit(pid_, left);
  }
  return exit_;
}

ChildExit ChildProcess::kill_and_wait() {
  kill();
  return wait();
}

pid_t ChildProcess::release() {
  // The caller takes over reaping; it gets -1 when the status was already collected. Clearing pid_
  // leaves the destructor nothing to kill.
  const pid_t pid = exit_ ? -1 : pid_;
  pid_ = -1;
  return pid;
}

}  // namespace vrix::platform
