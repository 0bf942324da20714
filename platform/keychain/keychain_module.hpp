#pragma once
// The Secret Service keychain's module: its file and its entry point, for the program that loads it
// and the module that defines it.
#include <memory>

#include "keychain/keychain.hpp"

namespace vrix::platform {

inline constexpr const char* kKeychainModule = "libvrix-keychain.so";
inline constexpr const char* kMakeKeychain = "vrix_make_keychain";
using MakeKeychain = void(std::shared_ptr<Keychain>& out);

}  // namespace vrix::platform
