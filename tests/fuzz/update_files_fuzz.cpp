// What the update endpoint serves: the release manifest, the version inside it, and the minisign
// signature and public key files that verify a download.
#include "fuzz_support.hpp"
#include "updater/manifest.hpp"
#include "updater/minisign.hpp"
#include "updater/version.hpp"

using namespace vrix;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto text = fuzz::as_text(data, size);
  if (auto manifest = updater::parse_manifest(text)) {
    // A manifest's version is one the version reader reads back as itself.
    auto again = updater::parse_version(manifest->version.text());
    VRIX_FUZZ_CHECK(again.has_value() && *again == manifest->version);
  }
  if (auto version = updater::parse_version(text)) VRIX_FUZZ_CHECK(version->text() == text);

  auto signature = updater::parse_signature(text);
  auto key = updater::parse_public_key_file(text);
  (void)updater::parse_public_key_setting(text);
  if (signature && key) {
    static const std::uint8_t message[] = {'v', 'r', 'i', 'x'};
    (void)updater::verify(message, *signature, *key);
  }
  return 0;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quiet_logs();
  return 0;
}
