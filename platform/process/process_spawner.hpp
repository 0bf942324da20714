#pragma once
// The process spawner backend: how the application starts the programs it runs as children (the
// system-audio capture executable). It is a backend so that tests can see what was started and make a
// start fail without a program on disk.
//
// Threads: `spawn` and `spawn_and_reap` may be called from any thread; they return once the child
// runs (or failed to). Destroying a spawner joins its reaper threads (see `ChildReaper`).
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "process/child_process.hpp"
#include "process/child_reaper.hpp"

namespace vrix::platform {

class ProcessSpawner {
 public:
  virtual ~ProcessSpawner() = default;
  // Starts `program` (a path, not looked up in PATH) with `args` after the program name; see
  // `ChildProcess::spawn` for what the child inherits and the error texts.
  virtual Result<ChildProcess> spawn(const std::string& program, const std::vector<std::string>& args,
                                     SpawnOptions options) = 0;

  // Starts `program` like `spawn` for a child that outlives its start (a settings program the user
  // keeps open): nobody waits for it, and the spawner's reaper reaps it once it ends.
  Result<void> spawn_and_reap(const std::string& program, const std::vector<std::string>& args,
                              SpawnOptions options);

 private:
  ChildReaper reaper_;
};

// Starts real children with `ChildProcess::spawn`.
class SystemProcessSpawner final : public ProcessSpawner {
 public:
  Result<ChildProcess> spawn(const std::string& program, const std::vector<std::string>& args,
                             SpawnOptions options) override;
};

// Keeps every request, then starts the real child, or, once `fail_with` has been given a text,
// starts nothing and fails every later spawn with that text.
class RecordingProcessSpawner final : public ProcessSpawner {
 public:
  struct Request {
    std::string program;
    std::vector<std::string> args;
    SpawnOptions options;
  };

  Result<ChildProcess> spawn(const std::string& program, const std::vector<std::string>& args,
                             SpawnOptions options) override;
  void fail_with(std::string error);
  std::vector<Request> requests() const;

 private:
  mutable std::mutex mutex_;
  std::vector<Request> requests_;
  std::optional<std::string> failure_;
};

}  // namespace vrix::platform
