#pragma once
// The user's secret store: one secret per (service, account) pair.
//
// Threads: any; calls may overlap (the Secret Service backend keeps no state of its own, the memory
// one guards itself with a mutex). Every call blocks until the secret service answers (a D-Bus round
// trip, a locked keyring's prompt): run it on the blocking pool, or on the main thread only where
// the caller accepts that wait (sign-out). Never on a runtime worker.
//
// On Linux the Secret Service (through libsecret) keeps the secret; a memory store serves tests and
// is chosen only by the development variable VRIX_DEV_KEYCHAIN=memory. The secret is never written
// to a plain file.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/result.hpp"

namespace vrix::platform {

struct SecretKey {
  std::string service;
  std::string account;
  auto operator<=>(const SecretKey&) const = default;
};

// The read error for a key without a secret.
inline constexpr const char* kSecretNotFound = "The specified item could not be found in the keychain.";

class Keychain {
 public:
  virtual ~Keychain() = default;
  // The secret's bytes; kSecretNotFound when there is none.
  virtual Result<std::string> read(const SecretKey& key) = 0;
  // Creates the secret or replaces its bytes.
  virtual Result<void> store(const SecretKey& key, std::string_view secret) = 0;
  // Deletes the secret; a key without one is a success.
  virtual Result<void> remove(const SecretKey& key) = 0;
};

// The Secret Service of the desktop session, through libsecret. Each call runs on a thread of its
// own, never on the caller's (the main thread included), and the caller waits for it. Without a
// Secret Service every call fails with a text that says so.
class SecretServiceKeychain final : public Keychain {
 public:
  Result<std::string> read(const SecretKey& key) override;
  Result<void> store(const SecretKey& key, std::string_view secret) override;
  Result<void> remove(const SecretKey& key) override;
};

// Secrets in memory, with knobs for tests: a read delay, a gate that holds reads until it opens,
// refusals, and a count of the calls.
class MemoryKeychain final : public Keychain {
 public:
  Result<std::string> read(const SecretKey& key) override;
  Result<void> store(const SecretKey& key, std::string_view secret) override;
  Result<void> remove(const SecretKey& key) override;

  void set_read_delay(std::chrono::milliseconds d);
  // While held, every read waits inside the keychain (as a locked keychain waits for its user) until
  // `release_reads`.
  void hold_reads();
  void release_reads();
  // Waits until `count` reads have returned (held ones included); false when `limit` passed first.
  bool wait_finished_reads(int count, std::chrono::milliseconds limit) const;
  void refuse_reads(std::optional<std::string> error);
  void refuse_stores(std::optional<std::string> error);
  void refuse_removes(std::optional<std::string> error);
  std::optional<std::string> secret(const SecretKey& key) const;
  int reads() const;
  int stores() const;
  // Runs inside every later store, on the thread that stores, before the secret is kept (a test
  // looks at which thread that is).
  void on_store(std::function<void()> hook);

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::map<SecretKey, std::string> secrets_;
  std::chrono::milliseconds read_delay_{0};
  bool reads_held_ = false;
  int finished_reads_ = 0;
  std::optional<std::string> read_error_, store_error_, remove_error_;
  int reads_ = 0, stores_ = 0;
  std::function<void()> store_hook_;
};


}  // namespace vrix::platform
