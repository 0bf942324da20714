#pragma once
// A mutex around its data that becomes poisoned when a holder leaves by an exception, so that later
// takers learn the data may be half-updated instead of reading it as if nothing had happened.
#include <exception>
#include <mutex>
#include <utility>

#include "base/result.hpp"

namespace vrix {

// What a taker of a poisoned lock fails with: the code code matches on, and the page's text.
inline constexpr const char* kPoisonedLockCode = "poisoned_lock";
inline constexpr const char* kPoisonedLock = "poisoned lock: another task failed inside";

inline Error poisoned_lock_error() { return Error(kPoisonedLockCode, kPoisonedLock); }

template <class T>
class Guarded {
 public:
  template <class... A>
  explicit Guarded(A&&... args) : value_(std::forward<A>(args)...) {}

  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  class Lock {
   public:
    Lock(Lock&& o) noexcept : owner_(std::exchange(o.owner_, nullptr)), lock_(std::move(o.lock_)), exceptions_(o.exceptions_) {}
    Lock& operator=(Lock&&) = delete;
    ~Lock() {
      if (owner_ && std::uncaught_exceptions() > exceptions_) owner_->poisoned_ = true;
    }
    T& operator*() const { return owner_->value_; }
    T* operator->() const { return &owner_->value_; }
    // Releases the lock before the end of the scope (nothing is poisoned by a later exception).
    void unlock() {
      owner_ = nullptr;
      lock_.unlock();
    }

   private:
    friend class Guarded;
    Lock(Guarded* owner, std::unique_lock<std::mutex> l)
        : owner_(owner), lock_(std::move(l)), exceptions_(std::uncaught_exceptions()) {}
    Guarded* owner_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_;
  };

  // The lock, or poisoned_lock_error() when an earlier holder failed inside. Any thread; blocks
  // while another holder has it.
  Result<Lock> lock() {
    std::unique_lock<std::mutex> l(mutex_);
    if (poisoned_) return fail(poisoned_lock_error());
    return Lock(this, std::move(l));
  }

  bool poisoned() const {
    std::lock_guard<std::mutex> l(mutex_);
    return poisoned_;
  }

 private:
  mutable std::mutex mutex_;
  bool poisoned_ = false;
  T value_;
};

}  // namespace vrix
