#pragma once
// Shared state objects reached by their type. Each object is created once at start-up and guards
// itself; the registry only hands out shared references. A type is registered once: registering it
// again is a wiring mistake that fails (the setup step then stops the program naming the type),
// never a silent choice between two objects.
#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <typeindex>
#include <unordered_map>

#include "base/result.hpp"

namespace vrix::shell {

// The readable name of a type, as the compiler spells it ("vrix::HideState" reads
// "vrix::Shared<vrix::HideStateTag, bool>").
template <class T>
std::string type_name() {
  int status = 0;
  char* readable = abi::__cxa_demangle(typeid(T).name(), nullptr, nullptr, &status);
  std::string name = status == 0 && readable ? readable : typeid(T).name();
  std::free(readable);
  return name;
}

class StateRegistry {
 public:
  // Registers `object` under its type. Fails with "the shared state <type> is registered twice"
  // when the type is present, and the first object stays.
  template <class T>
  Result<void> manage(std::shared_ptr<T> object) {
    std::lock_guard l(mutex_);
    if (!objects_.try_emplace(std::type_index(typeid(T)), std::static_pointer_cast<void>(std::move(object))).second)
      return fail("the shared state " + type_name<T>() + " is registered twice");
    return {};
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
