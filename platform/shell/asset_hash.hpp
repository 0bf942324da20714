#pragma once
// The hash of the embedded asset table's perfect hash, shared by the build-time embedder and the
// run-time lookup: a key goes to bucket `asset_hash(key, 0) % buckets`, and the bucket's
// displacement d places it in slot `asset_hash(key, d) % slots`.
#include <cstdint>
#include <string_view>

namespace vrix::shell {

constexpr std::uint64_t asset_hash(std::string_view key, std::uint32_t seed) {
  std::uint64_t h = 14695981039346656037ull ^ (static_cast<std::uint64_t>(seed) * 0x9E3779B97F4A7C15ull);
  for (char c : key) {
    h ^= static_cast<unsigned char>(c);
    h *= 1099511628211ull;
  }
  // Final mix so that nearby seeds give unrelated slots.
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ull;
  h ^= h >> 33;
  return h;
}

constexpr std::uint32_t asset_bucket_count(std::size_t keys) { return static_cast<std::uint32_t>(keys / 2 + 1); }

}  // namespace vrix::shell
