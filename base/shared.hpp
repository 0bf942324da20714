#pragma once
// A shared state object: one record behind a poisoning lock (see guarded.hpp), registered once at
// start-up under its own type. The tag makes that type distinct, so two states that hold the same
// kind of record (two optional sessions, two flags) are two states:
//
//   using HideState = Shared<struct HideStateTag, bool>;
//
// Thread rules are Guarded's: `lock()` from any thread, never while holding another state's lock
// unless the documented lock order allows it.
#include <utility>

#include "base/guarded.hpp"

namespace vrix {

template <class Tag, class T>
class Shared final : public Guarded<T> {
 public:
  using Record = T;
  template <class... A>
  explicit Shared(A&&... args) : Guarded<T>(std::forward<A>(args)...) {}
};

}  // namespace vrix
