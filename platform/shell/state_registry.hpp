#pragma once
// Shared state objects reached by their type. Each object is created once at start-up and guards
// itself; the registry only hands out shared references. A type is registered once: registering it
// again is a wiring mistake that fails (the setup step then stops the program naming the type),
// never a silent choice between two objects.
#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <stdexcept>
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

// A state that the code asks for and nobody registered: a wiring fault, never a case to skip.
class MissingState : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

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

  // The object of type T. Throws MissingState naming the type when none is registered: every state
  // is registered by the setup step before anything can ask for it.
  template <class T>
  std::shared_ptr<T> get() const {
    if (auto object = get_if_registered<T>()) return object;
    throw MissingState("the shared state " + type_name<T>() + " is not registered");
  }

  // The object of type T, or null. Only for the code that may run when the setup step did not
  // finish (the exit after a start that failed part-way, a test application with a setup of its
  // own); each caller says why.
  template <class T>
  std::shared_ptr<T> get_if_registered() const {
    std::lock_guard l(mutex_);
    auto it = objects_.find(std::type_index(typeid(T)));
    if (it == objects_.end()) return nullptr;
    return std::static_pointer_cast<T>(it->second);
  }

  template <class T>
  bool has() const {
    return get_if_registered<T>() != nullptr;
  }

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> objects_;
};

}  // namespace vrix::shell
