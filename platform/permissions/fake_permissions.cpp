/*
 * Queues microphone callbacks under a mutex, uncalled, until a caller takes the whole batch.
 */
#include "permissions/permissions.hpp"

#include <utility>

namespace vrix::platform {

void FakePermissions::request_microphone(std::function<void(int granted)> answer) {
  std::lock_guard l(mutex_);
  requests_.push_back(std::move(answer));
}

std::vector<std::function<void(int)>> FakePermissions::take_requests() {
  std::lock_guard l(mutex_);
  // Leaves the queue empty, so no callback is handed out twice.
  return std::exchange(requests_, {});
}

}  // namespace vrix::platform
