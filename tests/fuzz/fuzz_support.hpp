#pragma once
// What the fuzz targets share: a check that stops the run with a message (a broken property is a
// fault like a crash), and a way to cut one input into the pieces a stream would deliver.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "base/log.hpp"

#define VRIX_FUZZ_CHECK(cond)                                                              \
  do {                                                                                     \
    if (!(cond)) {                                                                         \
      std::fprintf(stderr, "%s:%d: property does not hold: %s\n", __FILE__, __LINE__, #cond); \
      std::abort();                                                                        \
    }                                                                                      \
  } while (0)

namespace vrix::fuzz {

// Log lines are still formatted (that code is fuzzed too) but not printed: at thousands of inputs a
// second, printing would be most of the run.
inline void quiet_logs() { log::set_console(log::Console::none); }

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// Splits `input` into a leading byte that chooses the piece sizes and the rest, cut into pieces of
// 1 to 16 bytes whose lengths cycle through the low and high nibbles of that byte: the same bytes
// then reach a reader in many different chunkings, piece boundaries falling inside lines, field
// names and UTF-8 sequences. An empty choice byte means the whole rest in one piece.
inline std::vector<std::string_view> pieces(std::string_view input) {
  std::vector<std::string_view> out;
  if (input.empty()) return out;
  const auto choice = static_cast<unsigned char>(input.front());
  std::string_view rest = input.substr(1);
  if (choice == 0) {
    out.push_back(rest);
    return out;
  }
  const std::size_t sizes[2] = {static_cast<std::size_t>(choice & 0x0F) + 1u, static_cast<std::size_t>(choice >> 4) + 1u};
  for (std::size_t i = 0; !rest.empty(); ++i) {
    std::size_t n = sizes[i % 2] < rest.size() ? sizes[i % 2] : rest.size();
    out.push_back(rest.substr(0, n));
    rest.remove_prefix(n);
  }
  return out;
}

}  // namespace vrix::fuzz
