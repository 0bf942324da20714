#pragma once
// Making minisign key pairs and signatures, for the release tooling and the local stand-in service.
// The program itself only verifies. Secret keys live in memory only and are never written anywhere.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "updater/minisign.hpp"

namespace vrix::updater {

struct KeyPair {
  PublicKey public_key;
  std::array<std::uint8_t, 64> secret_key{};  // libsodium's Ed25519 secret key (seed and public key)

  // The public key file's text, and the base64 of it as the updater setting takes it.
  std::string public_key_file() const;
  std::string public_key_setting() const;

  // The text of a minisign signature file of `message`.
  std::string sign(std::span<const std::uint8_t> message, std::string_view trusted_comment,
                   SignatureAlgorithm algorithm = SignatureAlgorithm::prehashed) const;
  std::string sign(std::string_view message, std::string_view trusted_comment,
                   SignatureAlgorithm algorithm = SignatureAlgorithm::prehashed) const;
};

// A fresh random key pair with a random key id.
KeyPair generate_key_pair();

}  // namespace vrix::updater
