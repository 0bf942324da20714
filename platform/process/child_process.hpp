#pragma once
// A child process started with pipes for its standard output and error.
//
// Threads: a handle is used by one thread at a time. `spawn` blocks only for the fork and exec;
// `wait`, `kill_and_wait` and the destructor of a handle whose child still runs block until the
// child has ended, so they run on the blocking pool (or a thread of their own), never on a runtime
// worker or the main thread.
//
// The child inherits only its three standard descriptors: every other descriptor of this program
// (database files, sockets, the other children's pipes) is closed in the child before it runs, and the
// pipe ends kept here are close-on-exec, so no later child inherits them either.
//
// A child is always reaped: `kill_and_wait` kills and waits for it, and destroying a handle whose
// child has not been waited for does the same, so no child is left running unnoticed or as a zombie.
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/result.hpp"

namespace vrix::platform {

// The program's environment without its secrets (the development sign-in token), for children that
// are other programs: the URL opener, the capture executable. The restarted program itself keeps
// the whole environment.
class ChildEnvironment {
 public:
  ChildEnvironment();
  char** get() { return pointers_.data(); }
  // The names of the variables that no child gets.
  static const std::vector<std::string>& withheld();

 private:
  std::vector<std::string> entries_;
  std::vector<char*> pointers_;
};

// An owned file descriptor; -1 when empty.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& o) noexcept {
    if (this != &o) {
      reset();
      fd_ = std::exchange(o.fd_, -1);
    }
    return *this;
  }
  ~UniqueFd() { reset(); }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release() { return std::exchange(fd_, -1); }
  void reset();

 private:
  int fd_ = -1;
};

struct SpawnOptions {
  bool pipe_stdout = true;
  bool pipe_stderr = true;
  // Standard input is inherited unless this is set, in which case it reads from /dev/null.
  bool null_stdin = false;
  // A `program` without a slash is looked up in PATH, as a shell would (the URL opener's xdg-open).
  bool search_path = false;
};

// How a child ended: its exit status, or the signal that ended it.
struct ChildExit {
  std::optional<int> code;
  std::optional<int> signal;
  bool operator==(const ChildExit&) const = default;
};

class ChildProcess {
 public:
  // Starts `program` (a path, looked up in PATH only with `search_path`) with `args` after the program
  // name. The error is the system's text for the failure (for a missing file, "No such file or
  // directory").
  static Result<ChildProcess> spawn(const std::string& program, const std::vector<std::string>& args,
                                    SpawnOptions options = {});

  ChildProcess(ChildProcess&& o) noexcept;
  ChildProcess& operator=(ChildProcess&& o) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  // Kills and reaps a child that has not been waited for.
  ~ChildProcess();

  pid_t pid() const { return pid_; }

  // The read ends of the pipes, taken once (empty afterwards or when not piped).
  UniqueFd take_stdout() { return std::move(stdout_); }
  UniqueFd take_stderr() { return std::move(stderr_); }

  // True while the child has not ended (reaps it when it has).
  bool running();
  // Its exit, when it has ended and been reaped.
  std::optional<ChildExit> exit() const { return exit_; }

  // Sends SIGKILL unless the child was already reaped; a failure to send is ignored.
  void kill();
  // Waits for the child to end (at once when already reaped).
  ChildExit wait();
  // Waits at most `timeout`; nothing when it is still running then.
  std::optional<ChildExit> wait_for(std::chrono::milliseconds timeout);
  // SIGKILL, then wait: the child is gone when this returns.
  ChildExit kill_and_wait();
  // Gives the child up without waiting for it or killing it, and answers its pid (-1 when it was
  // already reaped): the caller reaps it from now on (see `ChildReaper`). Its pipes stay here.
  pid_t release();

 private:
  ChildProcess() = default;
  void reap_or_forget();
  bool try_reap(bool block);

  pid_t pid_ = -1;
  UniqueFd stdout_;
  UniqueFd stderr_;
  std::optional<ChildExit> exit_;
};

}  // namespace vrix::platform
