/*
 * Reads minisign keys and signatures from text and checks a message or file against them. The
 * parsers check the decoded sizes before copying fixed ranges out of the bytes. Both verify
 * functions reduce their input to the bytes that were signed, either a hash or the content itself,
 * and hand them to check_signatures, which makes the final decision. Problems with the input come
 * back as a failed Result, whereas a libsodium that cannot start throws.
 */
#include "updater/minisign.hpp"

#include <sodium.h>

#include <cstring>
#include <fstream>
#include <vector>

#include <fmt/format.h>

#include "base/base64.hpp"

namespace vrix::updater {

namespace {

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";

// The returned views point into text, which must outlive them. A final newline adds no empty line:
// "a\n" gives one line, while "a\n\n" gives "a" and an empty one. A carriage return before the
// newline is dropped, so files with Windows line ends parse alike.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find('\n', start);
    auto line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return lines;
}

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

void ensure_sodium() {
  // Thread-safe and idempotent; it only fails when the system has no source of randomness.
  if (sodium_init() < 0) throw std::runtime_error("libsodium could not be initialised");
}

// signed_bytes is what the Ed25519 signature was made over: the 64-byte hash for a prehashed
// signature, the raw content for a legacy one. The caller picks the right form from
// signature.algorithm.
Result<void> check_signatures(const std::uint8_t* signed_bytes, std::size_t signed_size, const Signature& signature,
                              const PublicKey& key) {
  ensure_sodium();
  // The key id is not covered by either signature, so a match proves nothing. The comparison gives
  // a clearer error when the wrong key was used.
  if (signature.key_id != key.key_id)
    return fail(fmt::format("the update signature was made with another key (key id {}, expected {})",
                            key_id_text(signature.key_id), key_id_text(key.key_id)));
  if (crypto_sign_verify_detached(signature.signature.data(), signed_bytes, signed_size, key.key.data()) != 0)
    return fail("the update signature does not verify: the archive is not the one that was signed");
  // The global signature covers the 64 signature bytes followed directly by the comment's text,
  // without the "trusted comment: " prefix. This ties the comment to this one signature, so it
  // cannot be moved to another.
  std::vector<std::uint8_t> global(signature.signature.begin(), signature.signature.end());
  global.insert(global.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
  if (crypto_sign_verify_detached(signature.global_signature.data(), global.data(), global.size(), key.key.data()) != 0)
    return fail("the trusted comment of the update signature does not verify");
  return {};
}

}  // namespace

std::string key_id_text(const KeyId& id) {
  std::string out;
  // The id is stored lowest byte first, so it is printed from the last byte: 01 02 03 04 05 06 07
  // 08 becomes "0807060504030201". Testing before decrementing lets the unsigned index end at 0
  // without wrapping.
  for (std::size_t i = id.size(); i-- > 0;) out += fmt::format("{:02X}", id[i]);
  return out;
}

Result<PublicKey> parse_public_key_file(std::string_view text) {
  auto lines = lines_of(text);
  std::size_t at = 0;
  // The comment line is optional here, so a bare key line is accepted as well.
  if (at < lines.size() && starts_with(lines[at], kUntrusted)) ++at;
  if (at >= lines.size() || lines[at].empty()) return fail("the updater public key has no key line");
  auto bytes = base64::decode(lines[at]);
  if (!bytes) return fail("the updater public key is not valid base64");
  if (bytes->size() != 42) return fail(fmt::format("the updater public key has {} bytes instead of 42", bytes->size()));
  if ((*bytes)[0] != 'E' || (*bytes)[1] != 'd') return fail("the updater public key is not an Ed25519 minisign key");
  for (std::size_t i = at + 1; i < lines.size(); ++i)
    if (!lines[i].empty()) return fail("the updater public key has unexpected lines after the key");
  PublicKey key;
  // The size check above makes these copies fit: 2 algorithm bytes, 8 of key id and 32 of key are
  // 42.
  std::memcpy(key.key_id.data(), bytes->data() + 2, 8);
  std::memcpy(key.key.data(), bytes->data() + 10, 32);
  return key;
}

Result<PublicKey> parse_public_key_setting(std::string_view setting) {
  while (!setting.empty() && (setting.back() == '\n' || setting.back() == ' ')) setting.remove_suffix(1);
  if (setting.empty()) return fail("the updater public key is not configured");
  auto file = base64::decode(setting);
  if (!file) return fail("the updater public key setting is not valid base64");
  // The view borrows from the decoded bytes, which live until the call has returned; the parsed
  // key holds its own copies.
  return parse_public_key_file(std::string_view(reinterpret_cast<const char*>(file->data()), file->size()));
}

Result<Signature> parse_signature(std::string_view text) {
  auto lines = lines_of(text);
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  if (lines.size() != 4) return fail("the update signature is not a minisign signature file (expected four lines)");
  if (!starts_with(lines[0], kUntrusted)) return fail("the update signature does not start with an untrusted comment");
  if (!starts_with(lines[2], kTrusted)) return fail("the update signature has no trusted comment");

  auto sig = base64::decode(lines[1]);
  if (!sig || sig->size() != 74) return fail("the update signature line is not 74 bytes of base64");
  Signature s;
  // Only the case of the second letter tells the two apart, and it decides whether the hash or the
  // content is verified.
  if ((*sig)[0] == 'E' && (*sig)[1] == 'D')
    s.algorithm = SignatureAlgorithm::prehashed;
  else if ((*sig)[0] == 'E' && (*sig)[1] == 'd')
    s.algorithm = SignatureAlgorithm::legacy;
  else
    return fail("the update signature uses an unsupported algorithm");
  // The 74 bytes checked above split into 2 for the algorithm, 8 for the key id and 64 for the
  // signature.
  std::memcpy(s.key_id.data(), sig->data() + 2, 8);
  std::memcpy(s.signature.data(), sig->data() + 10, 64);
  // The text is kept as it stands, trailing spaces included, because the global signature is
  // computed over these exact bytes.
  s.trusted_comment = std::string(lines[2].substr(kTrusted.size()));

  auto global = base64::decode(lines[3]);
  if (!global || global->size() != 64) return fail("the global signature of the update signature is not 64 bytes of base64");
  std::memcpy(s.global_signature.data(), global->data(), 64);
  return s;
}

Result<void> verify(std::span<const std::uint8_t> message, const Signature& signature, const PublicKey& key) {
  ensure_sodium();
  if (signature.algorithm == SignatureAlgorithm::legacy)
    return check_signatures(message.data(), message.size(), signature, key);
  std::array<std::uint8_t, crypto_generichash_BYTES_MAX> hash{};
  crypto_generichash(hash.data(), hash.size(), message.data(), message.size(), nullptr, 0);
  return check_signatures(hash.data(), hash.size(), signature, key);
}

// Must accept the same signatures as verify does for the same bytes. The prehashed path holds one
// 64 KiB buffer whatever the file's size.
Result<void> verify_file(const std::filesystem::path& file, const Signature& signature, const PublicKey& key) {
  ensure_sodium();
  std::ifstream in(file, std::ios::binary);
  if (!in) return fail(fmt::format("the downloaded update {} cannot be read", file.string()));
  std::vector<std::uint8_t> buffer(1 << 16);
  if (signature.algorithm == SignatureAlgorithm::legacy) {
    std::vector<std::uint8_t> whole;
    // A short last read sets the stream's fail state but still delivers bytes, so gcount keeps the
    // loop going. A file of 100000 bytes gives 65536, then 34464, then 0, which ends it.
    while (in.read(reinterpret_cast<char*>(buffer.data()), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0)
      whole.insert(whole.end(), buffer.begin(), buffer.begin() + in.gcount());
    if (in.bad()) return fail(fmt::format("the downloaded update {} cannot be read", file.string()));
    return check_signatures(whole.data(), whole.size(), signature, key);
  }
  crypto_generichash_state state;
  // The output length is part of the BLAKE2b computation, so it must be the same here, in the
  // final call and in the signer.
  crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
  while (in.read(reinterpret_cast<char*>(buffer.data()), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0)
    crypto_generichash_update(&state, buffer.data(), static_cast<unsigned long long>(in.gcount()));
  // The loop ends the same way at the end of the file and on a read error; only the bad state
  // tells them apart.
  if (in.bad()) return fail(fmt::format("the downloaded update {} cannot be read", file.string()));
  std::array<std::uint8_t, crypto_generichash_BYTES_MAX> hash{};
  crypto_generichash_final(&state, hash.data(), hash.size());
  return check_signatures(hash.data(), hash.size(), signature, key);
}

}  // namespace vrix::updater
