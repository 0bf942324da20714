// The Secret Service backend. libsecret's synchronous calls are made on a thread of their own, so the
// GLib main context they iterate is never the caller's (the GTK main loop included).
#include <libsecret/secret.h>

#include <future>

#include <fmt/format.h>

#include "keychain/keychain.hpp"

namespace vrix::platform {

namespace {

const SecretSchema* schema() {
  // Attribute names match what `secret-tool` shows; the schema name is not matched, so items stored
  // by other tools under the same attributes are found too.
  static const SecretSchema s = {
      "app.vrix.desktop.Secret",
      SECRET_SCHEMA_DONT_MATCH_NAME,
      {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"account", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &s;
}

std::string take_error(GError* error, std::string_view what) {
  std::string text = fmt::format("Secret Service unavailable or refused to {}: {}", what, error ? error->message : "unknown error");
  if (error) g_error_free(error);
  return text;
}

template <class F>
auto off_thread(F f) {
  return std::async(std::launch::async, std::move(f)).get();
}

}  // namespace

Result<std::string> SecretServiceKeychain::read(const SecretKey& key) {
  return off_thread([key]() -> Result<std::string> {
    GError* error = nullptr;
    SecretValue* value = secret_password_lookup_binary_sync(schema(), nullptr, &error, "service", key.service.c_str(),
                                                            "account", key.account.c_str(), nullptr);
    if (error) return fail(take_error(error, "read the secret"));
    if (!value) return fail(kSecretNotFound);
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    std::string out(bytes, length);
    secret_value_unref(value);
    return out;
  });
}

Result<void> SecretServiceKeychain::store(const SecretKey& key, std::string_view secret) {
  std::string bytes(secret);
  return off_thread([key, bytes]() -> Result<void> {
    GError* error = nullptr;
    SecretValue* value = secret_value_new(bytes.data(), static_cast<gssize>(bytes.size()), "application/octet-stream");
    std::string label = fmt::format("{} ({})", key.service, key.account);
    gboolean ok = secret_password_store_binary_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value, nullptr,
                                                    &error, "service", key.service.c_str(), "account",
                                                    key.account.c_str(), nullptr);
    secret_value_unref(value);
    if (!ok || error) return fail(take_error(error, "store the secret"));
    return {};
  });
}

Result<void> SecretServiceKeychain::remove(const SecretKey& key) {
  return off_thread([key]() -> Result<void> {
    GError* error = nullptr;
    // False without an error means there was nothing to delete, which is a success.
    secret_password_clear_sync(schema(), nullptr, &error, "service", key.service.c_str(), "account",
                               key.account.c_str(), nullptr);
    if (error) return fail(take_error(error, "delete the secret"));
    return {};
  });
}

}  // namespace vrix::platform
