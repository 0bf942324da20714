/*
 * Keeps secrets in a map under one mutex and lets a test slow, hold or refuse the calls. A read
 * counts itself, sleeps unlocked, waits at the gate and only then looks up its answer. One
 * condition variable serves both held reads and threads waiting for finished ones, hence
 * notify_all.
 */
#include <cstdlib>
#include <thread>

#include "keychain/keychain.hpp"

namespace vrix::platform {

Result<std::string> MemoryKeychain::read(const SecretKey& key) {
  std::chrono::milliseconds delay;
  {
    std::lock_guard l(mutex_);
    ++reads_;
    delay = read_delay_;
  }
  if (delay.count() > 0) std::this_thread::sleep_for(delay);
  std::unique_lock l(mutex_);
  changed_.wait(l, [&] { return !reads_held_; });
  // Evaluated after the gate opens, so a secret stored or a refusal set while the read was held
  // decides its answer. A refusal comes before the lookup, even for a missing key.
  auto answer = [&]() -> Result<std::string> {
    if (read_error_) return fail(*read_error_);
    auto it = secrets_.find(key);
    if (it == secrets_.end()) return fail(kSecretNotFound);
    return it->second;
  }();
  ++finished_reads_;
  changed_.notify_all();
  return answer;
}

Result<void> MemoryKeychain::store(const SecretKey& key, std::string_view secret) {
  std::function<void()> hook;
  {
    std::lock_guard l(mutex_);
    hook = store_hook_;
  }
  // Called on a copy with the mutex free, so the hook may itself call this keychain without
  // deadlock.
  if (hook) hook();
  std::lock_guard l(mutex_);
  // Refused stores count too, but leave the old secret in place.
  ++stores_;
  if (store_error_) return fail(*store_error_);
  secrets_[key] = std::string(secret);
  return {};
}

Result<void> MemoryKeychain::remove(const SecretKey& key) {
  std::lock_guard l(mutex_);
  if (remove_error_) return fail(*remove_error_);
  secrets_.erase(key);
  return {};
}

void MemoryKeychain::set_read_delay(std::chrono::milliseconds d) {
  std::lock_guard l(mutex_);
  read_delay_ = d;
}
void MemoryKeychain::hold_reads() {
  std::lock_guard l(mutex_);
  reads_held_ = true;
}
void MemoryKeychain::release_reads() {
  std::lock_guard l(mutex_);
  reads_held_ = false;
  changed_.notify_all();
}
// The count runs over the object's whole life and includes failed reads: after two finished reads,
// waiting for one more takes a count of 3.
bool MemoryKeychain::wait_finished_reads(int count, std::chrono::milliseconds limit) const {
  std::unique_lock l(mutex_);
  return changed_.wait_for(l, limit, [&] { return finished_reads_ >= count; });
}
void MemoryKeychain::refuse_reads(std::optional<std::string> error) {
  std::lock_guard l(mutex_);
  read_error_ = std::move(error);
}
void MemoryKeychain::refuse_stores(std::optional<std::string> error) {
  std::lock_guard l(mutex_);
  store_error_ = std::move(error);
}
void MemoryKeychain::refuse_removes(std::optional<std::string> error) {
  std::lock_guard l(mutex_);
  remove_error_ = std::move(error);
}
std::optional<std::string> MemoryKeychain::secret(const SecretKey& key) const {
  std::lock_guard l(mutex_);
  auto it = secrets_.find(key);
  if (it == secrets_.end()) return std::nullopt;
  return it->second;
}
// Counts reads on entry, so one still sleeping or held is already included.
int MemoryKeychain::reads() const {
  std::lock_guard l(mutex_);
  return reads_;
}
void MemoryKeychain::on_store(std::function<void()> hook) {
  std::lock_guard l(mutex_);
  store_hook_ = std::move(hook);
}

int MemoryKeychain::stores() const {
  std::lock_guard l(mutex_);
  return stores_;
}

}  // namespace vrix::platform
