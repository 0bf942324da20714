// The updater's pure formats: version order, the release manifest, minisign keys and signatures.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "base/base64.hpp"
#include "updater/manifest.hpp"
#include "updater/minisign.hpp"
#include "updater/minisign_signer.hpp"
#include "updater/version.hpp"

namespace vrix::updater {
namespace {

using ::testing::HasSubstr;

// Throws on a malformed text instead of returning an error, so a typing mistake in a test's table
// fails that test with the parser's message.
Version v(std::string_view text) {
  auto r = parse_version(text);
  if (!r) throw std::runtime_error(r.error().text);
  return *r;
}

// The table covers the rules of precedence one by one: a pre-release ranks below its release, a
// longer list of identifiers above its own prefix, a number below a word (alpha.1 before
// alpha.beta), and numbers by value, not as text (beta.2 before beta.11, 1.9.0 before 1.10.0). The
// last entry is the largest unsigned 64-bit value.
TEST(UpdaterVersion, OrdersBySemanticVersionPrecedence) {
  // Each version ranks strictly below the next one.
  const char* ascending[] = {"0.9.9",       "1.0.0-alpha",  "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta",
                             "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",    "1.0.0",            "1.3.4",
                             "1.3.5",       "1.9.0",        "1.10.0",        "2.0.0",            "18446744073709551615.0.0"};
  // Only neighbours are compared, so a new entry must go in at its right place in the order. Both
  // directions are checked.
  for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
    SCOPED_TRACE(std::string(ascending[i]) + " < " + ascending[i + 1]);
    EXPECT_LT(v(ascending[i]), v(ascending[i + 1]));
    EXPECT_GT(v(ascending[i + 1]), v(ascending[i]));
  }
  // Build metadata plays no part in comparisons, so two equal versions can have different texts;
  // text() keeps the metadata.
  EXPECT_EQ(v("1.3.4+build.7"), v("1.3.4"));
  EXPECT_EQ(v("1.3.4-rc.1+x").text(), "1.3.4-rc.1+x");
}

// Surrounding blanks, leading zeros, empty identifiers and a second plus sign are all refused
// rather than repaired. The last entry is one more than the largest unsigned 64-bit value and must
// be refused, not wrapped to 0.
TEST(UpdaterVersion, RefusesMalformedTextsWithTheInputQuoted) {
  const char* bad[] = {"",         "1.3",         "1.3.4.5", "v1.3.4", "01.3.4",   "1.03.4",      "1.3.x",
                       "1.3.4-",   "1.3.4-a..b",  "1.3.4-01", "1.3.4+", "1.3.4+a+b", " 1.3.4",     "1.3.4 ",
                       "-1.3.4",   "1..4",        "1.3.4-ä", "18446744073709551616.0.0"};
  for (const char* text : bad) {
    SCOPED_TRACE(text);
    auto r = parse_version(text);
    ASSERT_FALSE(r.has_value());
    EXPECT_THAT(r.error().text, HasSubstr(fmt::format("invalid version \"{}\"", text)));
  }
}

TEST(UpdaterManifest, ReadsVersionNotesAndDownloads) {
  auto m = parse_manifest(R"({
    "version": "1.4.0", "notes": "Faster answers", "pub_date": "2026-12-01T09:00:00Z",
    "platforms": {
      "linux-x86_64": {"url": "https://h/a.tar.gz", "signature": "https://h/a.tar.gz.minisig"},
      "linux-aarch64": {"url": "http://127.0.0.1:9/b.tar.gz", "signature": "http://127.0.0.1:9/b.minisig"}
    }})");
  ASSERT_TRUE(m.has_value()) << m.error();
  EXPECT_EQ(m->version.text(), "1.4.0");
  EXPECT_EQ(m->notes, "Faster answers");
  ASSERT_EQ(m->platforms.size(), 2u);
  EXPECT_EQ(m->platforms.at("linux-x86_64").url, "https://h/a.tar.gz");
  EXPECT_EQ(m->platforms.at("linux-aarch64").signature_url, "http://127.0.0.1:9/b.minisig");

  // A null "notes" and a missing one both read as no notes. The format string doubles the braces
  // that belong to the JSON; the single pair takes the notes member. An empty "platforms" object
  // is accepted.
  for (const char* notes : {R"("notes": null,)", ""}) {
    auto without = parse_manifest(fmt::format(R"({{"version": "2.0.0", {} "platforms": {{}}}})", notes));
    ASSERT_TRUE(without.has_value()) << without.error();
    EXPECT_FALSE(without->notes.has_value());
  }
}

TEST(UpdaterManifest, RefusesMalformedManifestsClearly) {
  struct Case {
    const char* text;
    const char* error;
  };
  // A repeated key is an error of its own, so neither of the two versions silently wins. In the
  // platform rows the rest of the manifest is valid, so the error has to come from the one
  // download entry.
  const Case cases[] = {
      {"", "not valid JSON"},
      {"{\"version\": \"1.4.0\",", "not valid JSON"},
      {"[]", "not a JSON object"},
      {R"({"platforms": {}})", "no \"version\" text"},
      {R"({"version": 140, "platforms": {}})", "no \"version\" text"},
      {R"({"version": "1.4", "platforms": {}})", "invalid version \"1.4\""},
      {R"({"version": "1.4.0", "version": "9.0.0", "platforms": {}})", "repeats a key"},
      {R"({"version": "1.4.0", "notes": 3, "platforms": {}})", "\"notes\" is not a text"},
      {R"({"version": "1.4.0"})", "no \"platforms\" object"},
      {R"({"version": "1.4.0", "platforms": {"linux-x86_64": "https://h/a"}})", "download for linux-x86_64 is not an object"},
      {R"({"version": "1.4.0", "platforms": {"linux-x86_64": {"signature": "https://h/s"}}})", "has no \"url\" text"},
      {R"({"version": "1.4.0", "platforms": {"linux-x86_64": {"url": "https://h/a"}}})", "has no \"signature\" text"},
      {R"({"version": "1.4.0", "platforms": {"linux-x86_64": {"url": "file:///etc/passwd", "signature": "https://h/s"}}})",
       "not an http or https URL"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = parse_manifest(c.text);
    ASSERT_FALSE(r.has_value());
    EXPECT_THAT(r.error().text, HasSubstr(c.error));
  }
}

// Read in binary mode so that the bytes reach the parser and the signature check unchanged. A file
// that cannot be opened gives an empty string, and the failure shows only in the caller's checks.
std::string fixture(const std::string& name) {
  std::ifstream in(std::string(VRIX_SOURCE_DIR) + "/tests/support/fixtures/updater/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A view without a copy: the characters must outlive the span. A temporary such as message + "x"
// lives until the end of the full expression, which covers the verify call it is passed to.
std::span<const std::uint8_t> bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(UpdaterMinisign, VerifiesFilesMadeByTheMinisignTool) {
  // Made once with the minisign program (default pre-hashed and legacy signatures); its secret key
  // was thrown away.
  auto key = parse_public_key_file(fixture("minisign.pub"));
  ASSERT_TRUE(key.has_value()) << key.error();
  // The key id is eight bytes, shown as sixteen hexadecimal digits.
  EXPECT_EQ(key_id_text(key->key_id), "6201DE7BEA3A1057");
  std::string message = fixture("message.txt");
  for (const char* name : {"message.txt.minisig", "message.txt.legacy.minisig"}) {
    SCOPED_TRACE(name);
    auto sig = parse_signature(fixture(name));
    ASSERT_TRUE(sig.has_value()) << sig.error();
    // One call serves both signature files, because the parsed signature carries its algorithm.
    // One extra byte in the message must make either of them fail.
    EXPECT_TRUE(verify(bytes(message), *sig, *key).has_value());
    EXPECT_FALSE(verify(bytes(message + "x"), *sig, *key).has_value());
  }
}

class UpdaterSignature : public ::testing::Test {
 protected:
  // The test framework builds a new fixture for each test, so every test signs with its own fresh
  // pair and no key is stored.
  KeyPair pair = generate_key_pair();
  std::string message = "tar archive bytes \x01\x02\x03";
};

TEST_F(UpdaterSignature, PublicKeySettingIsTheBase64OfTheKeyFile) {
  std::string setting = pair.public_key_setting();
  // 152 base64 characters stand for 112 to 114 bytes: the whole key file, with its comment line
  // and the 56 characters that encode the 42 key bytes.
  EXPECT_EQ(setting.size(), 152u);
  auto key = parse_public_key_setting(setting);
  ASSERT_TRUE(key.has_value()) << key.error();
  EXPECT_EQ(key->key, pair.public_key.key);
  EXPECT_EQ(key->key_id, pair.public_key.key_id);
}

TEST_F(UpdaterSignature, RefusesBadPublicKeySettings) {
  struct Case {
    std::string setting;
    const char* error;
  };
  std::string file = pair.public_key_file();
  // Keeps its line feed, so the rows below add one only where the line was cut short.
  std::string key_line = file.substr(file.find('\n') + 1);
  std::string wrong_algo = key_line;
  wrong_algo[1] = 'X';  // "RW" → "RX": the algorithm bytes are no longer "Ed"
  // Forty base64 characters decode to 30 bytes, which is the count named in the error. The last
  // row has a good key line followed by one line too many, so a correct key does not excuse the
  // extra text.
  const Case cases[] = {
      {"", "not configured"},
      {"not base64!", "not valid base64"},
      {base64::encode("untrusted comment: x\n"), "no key line"},
      {base64::encode("untrusted comment: x\n" + key_line.substr(0, 40) + "\n"), "30 bytes instead of 42"},
      {base64::encode("untrusted comment: x\n" + wrong_algo), "not an Ed25519 minisign key"},
      {base64::encode(file + "extra\n"), "unexpected lines"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting);
    auto r = parse_public_key_setting(c.setting);
    ASSERT_FALSE(r.has_value());
    EXPECT_THAT(r.error().text, HasSubstr(c.error));
  }
}

// The trusted comment contains a tab and must come back from the parser unchanged. For both
// algorithms the same parsed signature is tried on its own message and on another one, so the
// refusal can come only from the message.
TEST_F(UpdaterSignature, VerifiesBothAlgorithmsAndRefusesOtherMessages) {
  for (auto algorithm : {SignatureAlgorithm::prehashed, SignatureAlgorithm::legacy}) {
    auto sig = parse_signature(pair.sign(message, "timestamp:1\tfile:vrix.tar.gz", algorithm));
    ASSERT_TRUE(sig.has_value()) << sig.error();
    EXPECT_EQ(sig->algorithm, algorithm);
    EXPECT_EQ(sig->trusted_comment, "timestamp:1\tfile:vrix.tar.gz");
    EXPECT_TRUE(verify(bytes(message), *sig, pair.public_key).has_value());
    auto other = verify(bytes("a signature of another file"), *sig, pair.public_key);
    ASSERT_FALSE(other.has_value());
    EXPECT_THAT(other.error().text, HasSubstr("does not verify"));
  }
}

TEST_F(UpdaterSignature, KeyIdMustMatchAndTheKeyMustBeTheSigner) {
  KeyPair stranger = generate_key_pair();
  auto by_stranger = parse_signature(stranger.sign(message, "c"));
  ASSERT_TRUE(by_stranger.has_value());
  // The key ids differ, so the error can name the key that made the signature instead of only
  // saying that the check failed.
  auto r = verify(bytes(message), *by_stranger, pair.public_key);
  ASSERT_FALSE(r.has_value());
  EXPECT_THAT(r.error().text, HasSubstr("another key (key id " + key_id_text(stranger.public_key.key_id)));

  // A forger who copies our key id still cannot make the signature verify.
  stranger.public_key.key_id = pair.public_key.key_id;
  // The ids now agree, so the check goes on to the signature itself, which was made with the
  // stranger's secret key. The error changes accordingly.
  auto forged = parse_signature(stranger.sign(message, "c"));
  ASSERT_TRUE(forged.has_value());
  r = verify(bytes(message), *forged, pair.public_key);
  ASSERT_FALSE(r.has_value());
  EXPECT_THAT(r.error().text, HasSubstr("does not verify"));
}

TEST_F(UpdaterSignature, TrustedCommentIsCoveredByTheGlobalSignature) {
  std::string text = pair.sign(message, "file:vrix-1.4.0.tar.gz");
  auto at = text.find("vrix-1.4.0");
  // Both names are ten characters long, so only the content of the comment changes and the file
  // still parses. The signature over the message still fits; the refusal comes from the global
  // signature, which covers the trusted comment as well.
  text.replace(at, 10, "vrix-1.3.0");
  auto sig = parse_signature(text);
  ASSERT_TRUE(sig.has_value());
  auto r = verify(bytes(message), *sig, pair.public_key);
  ASSERT_FALSE(r.has_value());
  EXPECT_THAT(r.error().text, HasSubstr("trusted comment"));
}

TEST_F(UpdaterSignature, RefusesMalformedSignatureFiles) {
  std::string good = pair.sign(message, "c");
  // Gives line n, counted from 0, without its line feed: the untrusted comment, the signature, the
  // trusted comment and the global signature. n must name an existing line: past the last line
  // feed, find() returns npos, and adding 1 wraps the start back to 0.
  auto line = [&](int n) {
    std::size_t start = 0;
    for (int i = 0; i < n; ++i) start = good.find('\n', start) + 1;
    return good.substr(start, good.find('\n', start) - start);
  };
  struct Case {
    std::string text;
    const char* error;
  };
  std::string bad_algo = line(1);
  bad_algo[1] = 'X';
  // Each row from the third on spoils one line and keeps the other three, so the error must name
  // that line. Twenty base64 characters give 15 bytes instead of 74, and dropping four characters
  // from the last line removes three bytes of the global signature.
  const Case cases[] = {
      {"", "expected four lines"},
      {line(0) + "\n" + line(1) + "\n", "expected four lines"},
      {"comment: x\n" + line(1) + "\n" + line(2) + "\n" + line(3) + "\n", "untrusted comment"},
      {line(0) + "\n" + line(1) + "\n" + "comment: c\n" + line(3) + "\n", "no trusted comment"},
      {line(0) + "\n" + line(1).substr(0, 20) + "\n" + line(2) + "\n" + line(3) + "\n", "74 bytes"},
      {line(0) + "\n" + bad_algo + "\n" + line(2) + "\n" + line(3) + "\n", "unsupported algorithm"},
      {line(0) + "\n" + line(1) + "\n" + line(2) + "\n" + line(3).substr(4) + "\n", "global signature"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = parse_signature(c.text);
    ASSERT_FALSE(r.has_value());
    EXPECT_THAT(r.error().text, HasSubstr(c.error));
  }
  // Windows line ends and a missing final newline are still the same file.
  std::string crlf;
  for (char ch : good) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
  // Cutting two characters removes the final CR and LF together, so this one text covers both
  // differences.
  EXPECT_TRUE(parse_signature(crlf.substr(0, crlf.size() - 2)).has_value());
}

}  // namespace
}  // namespace vrix::updater
