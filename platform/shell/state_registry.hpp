#pragma once
// Shared state objects reached by their type. Each object is created once at start-up and guards
// itself; the registry only hands out shared references. Registering a type that is present keeps
// the first object.
#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>

namespace vrix::shell {

class StateRegistry {
 public:
  // Registers `object` under its type; false (and the first object kept) when the type is present.
  template <class T>
  bool manage(std::shared_ptr<T> object) {
    std::lock_guard l(mutex_);
    return objects_.try_emplace(std::type_index(typeid(T)), std::static_pointer_cast<void>(std::move(object))).second;
  }

  // The object of type T, or null when none is registered.
  template <class T>
  std::shared_ptr<T> get() const {
    std::lock_guard l(mutex_);
    auto it = objects_.find(std::type_index(typeid(T)));
    if (it == objects_.end()) return nullptr;
    return std::static_pointer_cast<T>(it->second);
  }

  template <class T>
  bool has() const {
    return get<T>() != nullptr;
  }

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> objects_;
};

}  // namespace vrix::shell
