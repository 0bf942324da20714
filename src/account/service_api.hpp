#pragma once
// Where the product's web service is and what every request to it carries.
#include <chrono>
#include <string>
#include <string_view>

#include "base/http.hpp"

namespace vrix::account {

// The service base URL: VRIX_API_URL_DEV exactly as written (not trimmed, not checked, empty
// included) when it is set and valid UTF-8, else the built-in origin. Read afresh on every call.
std::string api_base_url();

// "VrixApp/<version> <shell>": the client identification of every service request.
std::string app_client_value();

http::Header authorization_header(std::string_view token);
http::Header content_type_json_header();
http::Header app_client_header();

// The time limits of the account requests. The defaults are the program's; a test registers its own
// record in the state registry to shorten them.
struct AccountLimits {
  std::chrono::milliseconds session_user{10'000};
  std::chrono::milliseconds code_exchange{15'000};
  std::chrono::milliseconds token_refresh{15'000};
  // A keychain read that takes longer counts as failed, for the sign-in state.
  std::chrono::milliseconds keychain_load{5'000};
  // How long `sign_in` waits for the URL opener to end: one that fails (a browser that refuses to
  // start) fails the sign-in; one still running then has a browser open, which is success.
  std::chrono::milliseconds browser_open{5'000};
};

}  // namespace vrix::account
