#pragma once
// What platform and processor architecture this program was compiled for, as the pages name them.
#include <string_view>

namespace vrix {

constexpr std::string_view build_platform() {
#if defined(__linux__)
  return "linux";
#elif defined(__APPLE__)
  return "macos";
#else
  return "unknown";
#endif
}

constexpr std::string_view build_arch() {
#if defined(__x86_64__)
  return "x86_64";
#elif defined(__aarch64__)
  return "aarch64";
#else
  return "unknown";
#endif
}

}  // namespace vrix
