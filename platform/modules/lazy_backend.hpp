#pragma once
// A backend made the first time it is used: the first caller makes it (loading its module), the
// others wait for that and share it. A backend that could not be made stays unmade, and every call
// on it fails with the reason.
#include <functional>
#include <memory>
#include <mutex>

#include "base/result.hpp"

namespace vrix::platform {

template <class T>
class LazyBackend {
 public:
  using Maker = std::function<Result<std::shared_ptr<T>>()>;
  explicit LazyBackend(Maker make) : make_(std::move(make)) {}

  const Result<std::shared_ptr<T>>& get() {
    std::call_once(once_, [this] {
      made_ = make_();
      if (made_ && !*made_) made_ = fail("the backend's module made no backend");
      make_ = nullptr;
    });
    return made_;
  }

 private:
  Maker make_;
  std::once_flag once_;
  Result<std::shared_ptr<T>> made_ = fail("the backend was not made");
};

}  // namespace vrix::platform
