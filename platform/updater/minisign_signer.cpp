/*
 * Creates key pairs and writes the key and signature texts that the parsers in minisign.cpp read
 * back. The layouts, the hash length and the order of the signed bytes must stay in step with that
 * code, or its checks reject what is made here.
 */
#include "updater/minisign_signer.hpp"

#include <sodium.h>

#include <cstring>
#include <stdexcept>
#include <vector>

#include "base/base64.hpp"

namespace vrix::updater {

// The encoded bytes are 2 of algorithm, 8 of key id and 32 of key, the 42 that
// parse_public_key_file requires.
std::string KeyPair::public_key_file() const {
  std::vector<std::uint8_t> bytes = {'E', 'd'};
  bytes.insert(bytes.end(), public_key.key_id.begin(), public_key.key_id.end());
  bytes.insert(bytes.end(), public_key.key.begin(), public_key.key.end());
  return "untrusted comment: minisign public key " + key_id_text(public_key.key_id) + "\n" + base64::encode(bytes) + "\n";
}

std::string KeyPair::public_key_setting() const { return base64::encode(public_key_file()); }

// The trusted comment must hold no line break, since parse_signature accepts exactly four lines.
std::string KeyPair::sign(std::span<const std::uint8_t> message, std::string_view trusted_comment,
                          SignatureAlgorithm algorithm) const {
  std::array<std::uint8_t, 64> sig{};
  if (algorithm == SignatureAlgorithm::prehashed) {
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> hash{};
    crypto_generichash(hash.data(), hash.size(), message.data(), message.size(), nullptr, 0);
    crypto_sign_detached(sig.data(), nullptr, hash.data(), hash.size(), secret_key.data());
  } else {
    crypto_sign_detached(sig.data(), nullptr, message.data(), message.size(), secret_key.data());
  }
  std::vector<std::uint8_t> line = {'E', static_cast<std::uint8_t>(algorithm == SignatureAlgorithm::prehashed ? 'D' : 'd')};
  line.insert(line.end(), public_key.key_id.begin(), public_key.key_id.end());
  line.insert(line.end(), sig.begin(), sig.end());

  // Same order as in check_signatures: the raw signature, then the comment without its prefix.
  std::vector<std::uint8_t> global_message(sig.begin(), sig.end());
  global_message.insert(global_message.end(), trusted_comment.begin(), trusted_comment.end());
  std::array<std::uint8_t, 64> global{};
  crypto_sign_detached(global.data(), nullptr, global_message.data(), global_message.size(), secret_key.data());

  return "untrusted comment: signature from minisign secret key\n" + base64::encode(line) + "\ntrusted comment: " +
         std::string(trusted_comment) + "\n" + base64::encode(global) + "\n";
}

std::string KeyPair::sign(std::string_view message, std::string_view trusted_comment, SignatureAlgorithm algorithm) const {
  return sign(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(message.data()), message.size()),
              trusted_comment, algorithm);
}

KeyPair generate_key_pair() {
  // The sign functions make no such call themselves, so initialisation has to come before them, as
  // it does for a pair made here.
  if (sodium_init() < 0) throw std::runtime_error("libsodium could not be initialised");
  KeyPair pair;
  crypto_sign_keypair(pair.public_key.key.data(), pair.secret_key.data());
  // The id is drawn independently of the key, so it cannot be recomputed from the key bytes.
  randombytes_buf(pair.public_key.key_id.data(), pair.public_key.key_id.size());
  return pair;
}

}  // namespace vrix::updater
