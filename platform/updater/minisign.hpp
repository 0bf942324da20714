#pragma once
// Minisign public keys and signatures (Ed25519), verified with libsodium.
//
// Public key file: an "untrusted comment: ..." line, then the base64 of 42 bytes: the algorithm "Ed",
// the 8-byte key id, the 32-byte Ed25519 public key. The build-time updater setting is the base64 of
// that whole file's text (152 characters for the usual comment).
//
// Signature file: four lines: "untrusted comment: ...", the base64 of 74 bytes (algorithm "ED" for a
// signature of the BLAKE2b-512 hash of the file, or the legacy "Ed" for a signature of the file
// itself; the key id; the 64-byte signature), "trusted comment: ...", and the base64 of the 64-byte
// global signature over the file signature followed by the trusted comment's text.
#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace vrix::updater {

using KeyId = std::array<std::uint8_t, 8>;

struct PublicKey {
  KeyId key_id{};
  std::array<std::uint8_t, 32> key{};
};

enum class SignatureAlgorithm { prehashed, legacy };

struct Signature {
  SignatureAlgorithm algorithm = SignatureAlgorithm::prehashed;
  KeyId key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<std::uint8_t, 64> global_signature{};
};

// The key id as minisign shows it: 16 upper-case hex digits of the little-endian number.
std::string key_id_text(const KeyId& id);

// The text of a public key file.
Result<PublicKey> parse_public_key_file(std::string_view text);
// The build-time setting: the base64 of a public key file's text.
Result<PublicKey> parse_public_key_setting(std::string_view setting);

Result<Signature> parse_signature(std::string_view text);

// Checks `signature` of `message` with `key`: the key ids must match, the signature of the message and
// the global signature of the trusted comment must both verify.
Result<void> verify(std::span<const std::uint8_t> message, const Signature& signature, const PublicKey& key);
// The same for a file's content, read in pieces (a legacy signature needs the whole file in memory).
Result<void> verify_file(const std::filesystem::path& file, const Signature& signature, const PublicKey& key);

}  // namespace vrix::updater
