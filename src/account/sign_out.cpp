#include "account/sign_out.hpp"

#include "account/sign_in.hpp"
#include "account/token_store.hpp"

namespace vrix::account {

Result<json::Text> sign_out(CommandContext& ctx) {
  auto& app = ctx.app();
  auto cache = ctx.state<AuthTokenCache>();
  auto windows = ctx.state<SignedOutWindows>();
  auto window_failure = app.main_thread().call([&app, &windows] { return windows->apply(app); });

  // A window that would not hide must not keep the user signed in.
  VRIX_TRY(delete_keychain_token(*app_keychain(app), *cache));
  app.state().get<DeepLinkCodeGuard>()->sign_in_finished();
  app.events().emit(kSignedOutEvent());

  if (window_failure) return fail(*window_failure);
  return json::Text::null();
}

}  // namespace vrix::account
