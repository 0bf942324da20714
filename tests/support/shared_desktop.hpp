#pragma once
// One real desktop for a whole test program: GTK is set up once per process, so every test of the
// program shares the desktop built before the first test and destroyed after the last. Where the
// desktop cannot be built (no display, no pages), each test is skipped with the reason.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace vrix::test {

// What a desktop needs from this machine, or nothing when it has it.
inline std::optional<std::string> missing_display() {
  if (std::getenv("DISPLAY")) return std::nullopt;
  return "no X display (DISPLAY is not set)";
}

// `Desktop` is built with no arguments; `Missing` gives the reason it cannot be built, if any.
template <class Desktop, std::optional<std::string> (*Missing)() = missing_display>
class SharedDesktop final : public testing::Environment {
 public:
  // The shared desktop, or null when it could not be built (`why_missing` says why).
  static Desktop* get() { return desktop_; }
  static const std::string& why_missing() { return why_missing_; }

  void SetUp() override {
    if (auto why = Missing()) {
      why_missing_ = std::move(*why);
      return;
    }
    desktop_ = new Desktop();
  }
  void TearDown() override {
    delete desktop_;
    desktop_ = nullptr;
  }

 private:
  inline static Desktop* desktop_ = nullptr;
  inline static std::string why_missing_;
};

// Registers the shared desktop; called while the test program's globals are made, before any test.
template <class Desktop, std::optional<std::string> (*Missing)() = missing_display>
testing::Environment* share_desktop() {
  return testing::AddGlobalTestEnvironment(new SharedDesktop<Desktop, Missing>());
}

}  // namespace vrix::test
