// The pages' content-security policy: the inline blocks the build hashes, the hash expressions, the
// policy text and the origins it lets the pages reach.
#include "shell/content_security.hpp"

#include <gtest/gtest.h>

#include "shell/assets.hpp"

// Stands at global scope because a declaration inside vrix::shell would name a different function,
// and the link would fail.
const vrix::shell::AssetTable& vrix_fixture_assets();

namespace vrix::shell {
namespace {

// A SHA-256 digest is 32 bytes, so its base64 is 44 characters ending in one "=". The single
// quotes belong to the expression: a policy does not recognise a hash source without them.
TEST(ContentSecurity, HashesAreTheBase64OfTheTextsSha256) {
  // Reference values from an independent SHA-256 and base64.
  EXPECT_EQ(csp_hash("alert(1)"), "'sha256-bhHHL3z2vDgxUt0W3dWQOrprscmda2Y5pLsLg4GF+pI='");
  EXPECT_EQ(csp_hash(""), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
}

TEST(ContentSecurity, InlineBlocksAreTheScriptsWithoutSourceAndTheStyles) {
  // Tag names match in either case and must match whole, so <SCRIPT> counts and <scripts> does
  // not. Only a real src excludes a script: data-src leaves "b()" inline. A block with no closing
  // tag gives nothing.
  auto blocks = inline_blocks(
      "<SCRIPT>a()</SCRIPT><script type=\"module\" src=\"/m.js\"></script><script data-src=\"x\">b()</script>"
      "<scripts>not a script</scripts><style media=\"x\">p{}</style><script>unclosed");
  EXPECT_EQ(blocks.scripts, (std::vector<std::string>{"a()", "b()"}));
  EXPECT_EQ(blocks.styles, (std::vector<std::string>{"p{}"}));
}

TEST(ContentSecurity, TheEmbedderKeepsEachPagesHashes) {
  // The page's two script hashes come as one string joined by a space, ready to be placed after
  // 'self' in script-src.
  auto served = vrix_fixture_assets().serve("/inline.html");
  ASSERT_TRUE(served) << served.error();
  EXPECT_EQ(served->script_hashes,
            "'sha256-ShPZs6SyOIfeOg7tsGkUC0BIIQiM/4HlSLumBwNEK6k=' 'sha256-o5AAjNQFxb3Sy2O6p7G3ore71/ywBTA1alAT7moPtug='");
  EXPECT_EQ(served->style_hashes, "'sha256-XeYlw2NVzOfB1UCIJqCyGr+0n7bA4fFslFpvKu84IAw='");
  auto plain = vrix_fixture_assets().serve("/x.html");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->script_hashes, "");
}

TEST(ContentSecurity, ThePolicyAllowsTheOwnOriginTheHashesAndTheGivenServicesOnly) {
  // The empty origin in the middle must vanish without a trace: the connect-src text below has a
  // single space between its neighbours.
  const std::vector<std::string> origins = {"https://api.example.test", "", "wss://rt.example.test:8443"};
  const auto policy = content_security_policy("'sha256-A'", "", origins);
  EXPECT_NE(policy.find("default-src 'self';"), std::string::npos) << policy;
  EXPECT_NE(policy.find("script-src 'self' 'sha256-A';"), std::string::npos) << policy;
  EXPECT_NE(policy.find("style-src 'self';"), std::string::npos) << policy;
  EXPECT_NE(policy.find("connect-src 'self' https://api.example.test wss://rt.example.test:8443;"), std::string::npos)
      << policy;
  EXPECT_NE(policy.find("object-src 'none'"), std::string::npos) << policy;
  EXPECT_NE(policy.find("base-uri 'none'"), std::string::npos) << policy;
  for (const char* never : {"unsafe-eval", "unsafe-inline", "*", "http:", "https:"})
    EXPECT_EQ(policy.find(std::string(" ") + never + ";"), std::string::npos) << never << " in " << policy;
}

TEST(ContentSecurity, OriginsOfServiceUrls) {
  // An origin is pasted into the policy text, where a semicolon would start another directive, so
  // a URL whose host part holds one, or a quote, gives an empty string. Scheme and host come back
  // in lower case, and a port is kept.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"https://api.vrix.app", "https://api.vrix.app"},
      {"HTTPS://API.Vrix.App/v1/x?q=1", "https://api.vrix.app"},
      {"http://127.0.0.1:4321/", "http://127.0.0.1:4321"},
      {"wss://api.openai.com", "wss://api.openai.com"},
      {"javascript:alert(1)", ""},
      {"file:///etc/passwd", ""},
      {"https://", ""},
      {"https://a.test; script-src *", ""},
      {"https://evil.test'unsafe-inline'", ""},
      {"", ""},
  };
  for (const auto& [url, origin] : cases) EXPECT_EQ(url_origin(url), origin) << url;
}

}  // namespace
}  // namespace vrix::shell
