/*
 * Opens URLs either by starting a child process or by recording them. The real opener returns once
 * the child has started and leaves the waiting to its reaper, which later turns the wait status
 * into a `Result` for the caller's callback. The recording opener keeps its list under a mutex and
 * reports the outcome before `open` returns.
 */
#include "opener/url_opener.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include <fmt/format.h>

#include "process/child_process.hpp"

namespace vrix::platform {

Result<void> XdgUrlOpener::open(const std::string& url, OnEnd on_end) {
  // Started as every child is: only the standard descriptors, no secret of ours in its environment,
  // default signal handling. Its input is /dev/null; its output goes where ours goes.
  auto child = ChildProcess::spawn(program_, {url},
                                   {.pipe_stdout = false, .pipe_stderr = false, .null_stdin = true, .search_path = true});
  // A failed start is reported only through the return value; `on_end` is not called for it.
  if (!child) return fail(fmt::format("failed to start {}: {}", program_, child.error().text));
  ChildReaper::OnEnd reaped;
  // With no callback `reaped` stays empty, yet the child is still handed to the reaper. The
  // closure owns copies of what it needs, as it runs after `open` has returned.
  if (on_end)
    reaped = [program = program_, on_end = std::move(on_end)](int status) { on_end(opener_outcome(program, status)); };
  // The browser outlives the call: the reaper waits for it instead of this handle.
  if (const pid_t pid = child->release(); pid > 0) reaper_.reap_in_background(pid, std::move(reaped));
  return {};
}

Result<void> opener_outcome(const std::string& program, int wait_status) {
  // The exit code may be read only if the process exited by itself, and the signal number only if
  // a signal ended it, so each macro is guarded by its test.
  if (WIFEXITED(wait_status)) {
    if (WEXITSTATUS(wait_status) == 0) return {};
    return fail(fmt::format("{} ended with exit status {}", program, WEXITSTATUS(wait_status)));
  }
  if (WIFSIGNALED(wait_status)) return fail(fmt::format("{} was ended by signal {}", program, WTERMSIG(wait_status)));
  return fail(fmt::format("{} ended with wait status {}", program, wait_status));
}

XdgUrlOpener::XdgUrlOpener(std::string program) : program_(std::move(program)) {}

Result<void> RecordingUrlOpener::open(const std::string& url, OnEnd on_end) {
  std::string failure;
  {
    std::lock_guard l(mutex_);
    opened_.push_back(url);
    if (!log_path_.empty()) {
      std::ofstream out(log_path_, std::ios::app | std::ios::binary);
      out << url << '\n';
      if (!out) return fail(fmt::format("cannot write {}", log_path_));
    }
    // Copied under the lock so that the callback can run after it is released; a callback that
    // calls `opened` or `open` would otherwise deadlock on the mutex.
    failure = failure_;
  }
  if (on_end) on_end(failure.empty() ? Result<void>{} : Result<void>(fail(failure)));
  return {};
}

void RecordingUrlOpener::end_with_failure(std::string text) {
  std::lock_guard l(mutex_);
  failure_ = std::move(text);
}

std::vector<std::string> RecordingUrlOpener::opened() const {
  std::lock_guard l(mutex_);
  return opened_;
}

std::shared_ptr<UrlOpener> url_opener_for(const std::optional<std::string>& opener_log) {
  // An empty path counts as no path and selects the real opener.
  if (opener_log && !opener_log->empty()) return std::make_shared<RecordingUrlOpener>(*opener_log);
  return std::make_shared<XdgUrlOpener>();
}

}  // namespace vrix::platform
