/*
 * Starts children through the virtual `spawn`, which `spawn_and_reap` also uses, so its starts are
 * recorded or made to fail too.
 */
#include "process/process_spawner.hpp"

#include <utility>

namespace vrix::platform {

Result<void> ProcessSpawner::spawn_and_reap(const std::string& program, const std::vector<std::string>& args,
                                            SpawnOptions options) {
  auto child = VRIX_TRY(spawn(program, args, options));
  // Without `release`, destroying `child` on return would kill the program just started; -1 means
  // it was already reaped, leaving nothing to hand over.
  if (const pid_t pid = child.release(); pid > 0) reaper_.reap_in_background(pid);
  return {};
}

Result<ChildProcess> SystemProcessSpawner::spawn(const std::string& program, const std::vector<std::string>& args,
                                                 SpawnOptions options) {
  return ChildProcess::spawn(program, args, options);
}

Result<ChildProcess> RecordingProcessSpawner::spawn(const std::string& program, const std::vector<std::string>& args,
                                                    SpawnOptions options) {
  std::optional<std::string> failure;
  {
    // Held only to record and to copy the failure text, so a blocking fork and exec never delays
    // other callers; a start that then fails is recorded too.
    std::lock_guard l(mutex_);
    requests_.push_back({program, args, options});
    failure = failure_;
  }
  if (failure) return fail(std::move(*failure));
  return ChildProcess::spawn(program, args, options);
}

void RecordingProcessSpawner::fail_with(std::string error) {
  std::lock_guard l(mutex_);
  failure_ = std::move(error);
}

std::vector<RecordingProcessSpawner::Request> RecordingProcessSpawner::requests() const {
  std::lock_guard l(mutex_);
  return requests_;
}

}  // namespace vrix::platform
