// A link handed to the program by the system (the sign-in callback): the URL reader, the query
// reader and the form the log shows.
#include "account/sign_in.hpp"
#include "account/url_query.hpp"
#include "fuzz_support.hpp"

using namespace vrix;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto text = fuzz::as_text(data, size);
  // The log never shows a query or a fragment: the sign-in token travels in them.
  auto shown = account::loggable_link(text);
  VRIX_FUZZ_CHECK(shown.find_first_of("?#") == std::string::npos);

  auto url = account::parse_url(text);
  if (!url) return 0;
  VRIX_FUZZ_CHECK(url->host.find_first_of("/?#@") == std::string::npos);
  auto token = account::find_query_param(*url, {"token", "access_token", "session_token", "authToken"});
  auto code = account::find_query_param(*url, {"code", "auth_code"});
  // Decoded values are what the pages and the keychain receive: always well-formed UTF-8.
  if (token) VRIX_FUZZ_CHECK(account::is_valid_utf8(*token));
  if (code) VRIX_FUZZ_CHECK(account::is_valid_utf8(*code));
  return 0;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quiet_logs();
  return 0;
}
