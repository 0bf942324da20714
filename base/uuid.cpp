/*
 * Fills sixteen bytes from getrandom, stamps the version and variant bits over them, then prints
 * hexadecimal.
 */
#include "base/uuid.hpp"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <stdexcept>

namespace vrix::uuid {

std::string v4() {
  std::array<std::uint8_t, 16> b{};
  std::size_t got = 0;
  while (got < b.size()) {
    // A call may return fewer bytes than asked, so each continues at the offset reached.
    ssize_t n = getrandom(b.data() + got, b.size() - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("system randomness unavailable");
    }
    got += static_cast<std::size_t>(n);
  }
  // Keeps the low four random bits: 0xa7 becomes 0x47.
  b[6] = static_cast<std::uint8_t>((b[6] & 0x0f) | 0x40);
  // The top bits become 10: 0xff becomes 0xbf.
  b[8] = static_cast<std::uint8_t>((b[8] & 0x3f) | 0x80);
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < b.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += hex[b[i] >> 4];
    out += hex[b[i] & 0x0f];
  }
  return out;
}

}  // namespace vrix::uuid
