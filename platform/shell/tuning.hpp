#pragma once
// Tuning values reached by their type: periods, limits and the like, each a plain record whose
// default members are the program's own values. The program sets none, so every reader gets the
// defaults; a test sets its own record before the plug-ins start to shorten a wait or bound a
// limit. Reading never fails and never skips: a type nobody set reads as its defaults.
//
// Threads: any. A record set as a shared object may be changed by its owner afterwards (a test
// shortening a limit between two calls); each read copies it.
#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>

namespace vrix::shell {

class Tuning {
 public:
  // Sets the record of type T, replacing any set before.
  template <class T>
  void set(std::shared_ptr<T> record) {
    std::lock_guard l(mutex_);
    records_[std::type_index(typeid(T))] = std::shared_ptr<const void>(std::move(record));
  }
  template <class T>
  void set(const T& record) {
    set(std::make_shared<T>(record));
  }

  // The record set for T, or T's defaults.
  template <class T>
  T get() const {
    std::lock_guard l(mutex_);
    auto it = records_.find(std::type_index(typeid(T)));
    if (it == records_.end()) return T{};
    return *std::static_pointer_cast<const T>(it->second);
  }

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<const void>> records_;
};

}  // namespace vrix::shell
