// The web context every window shares, so local storage and broadcast channels reach them all.
#include "base/log.hpp"
#include "gtk/gtk_desktop_internal.hpp"

namespace vrix::gtk {

// Builds the context in a fixed order: the data manager is a constructor argument, and the
// scheme's handler and security flags are registered on that one context. The certificate step is
// optional and cannot stop the start, because trust_certificate reports no failure to its caller.
void Desktop::Impl::init_context() {
  // An empty website_data_dir selects an ephemeral manager, which keeps site data in memory, and
  // website_cache_dir is then ignored.
  WebKitWebsiteDataManager* data = options.website_data_dir.empty()
                                       ? webkit_website_data_manager_new_ephemeral()
                                       : webkit_website_data_manager_new("base-data-directory", options.website_data_dir.c_str(),
                                                                         "base-cache-directory",
                                                                         options.website_cache_dir.c_str(), nullptr);
  context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  // The handler receives `this` as a bare pointer with no destroy notify, so the Impl must outlive
  // requests for this scheme.
  webkit_web_context_register_uri_scheme(context, kPageScheme, &Impl::serve_request, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kPageScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kPageScheme);
  if (options.trusted_certificate) trust_certificate(*options.trusted_certificate);
}

void Desktop::Impl::trust_certificate(const DesktopOptions::TrustedCertificate& trusted) {
  GError* error = nullptr;
  // A null result fills `error`; the failure is logged and the context's TLS rules stay as they
  // were.
  GTlsCertificate* certificate = g_tls_certificate_new_from_file(trusted.pem_file.c_str(), &error);
  if (!certificate) {
    log::warn("app_lib::shell", "[shell] the development certificate {} cannot be read: {}", trusted.pem_file,
              error ? error->message : "unknown error");
    if (error) g_error_free(error);
    return;
  }
  // For this host only: every other connection still needs a certificate the system trusts.
  webkit_web_context_allow_tls_certificate_for_host(context, certificate, trusted.host.c_str());
  g_object_unref(certificate);
}

}  // namespace vrix::gtk
