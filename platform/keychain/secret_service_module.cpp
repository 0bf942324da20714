// The Secret Service keychain as a module of its own: libsecret and GLib are loaded only when a
// secret is first read or written.
#include "keychain/keychain.hpp"
#include "keychain/keychain_module.hpp"

extern "C" __attribute__((visibility("default"))) void vrix_make_keychain(
    std::shared_ptr<vrix::platform::Keychain>& out) {
  out = std::make_shared<vrix::platform::SecretServiceKeychain>();
}

static_assert(std::is_same_v<decltype(vrix_make_keychain), vrix::platform::MakeKeychain>);
