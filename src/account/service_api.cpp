/*
 * Derives the service's base URL from the configuration and builds the headers its requests carry,
 * keeping no state between calls.
 */
#include "account/service_api.hpp"

#include "account/url_query.hpp"
#include "build_settings.hpp"

namespace vrix::account {

namespace {
// The desktop shell that hosts the program's windows.
constexpr std::string_view kShellName = "WebKitGTK";
}  // namespace

std::string api_base_url(const Config& config) {
  if (config.api_url && is_valid_utf8(*config.api_url)) return *config.api_url;
  return build::service_base_url;
}

// With a build version of 1.2.0 this gives "VrixApp/1.2.0 WebKitGTK".
std::string app_client_value() { return std::string("VrixApp/") + build::version + " " + std::string(kShellName); }

http::Header authorization_header(std::string_view token) { return {"Authorization", "Bearer " + std::string(token)}; }
http::Header content_type_json_header() { return {"Content-Type", "application/json"}; }
http::Header app_client_header() { return {"X-App-Client", app_client_value()}; }

}  // namespace vrix::account
