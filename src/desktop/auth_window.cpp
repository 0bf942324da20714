#include "desktop/auth_window.hpp"

namespace vrix::desktop {

shell::WindowOptions auth_window_options() {
  shell::WindowOptions w;
  w.label = "auth";
  w.url = "index.html";
  w.initial_script = "window.location.hash = '#/auth';";
  w.title = "Sign in";
  w.width = 440;
  w.height = 480;
  w.center = true;
  w.resizable = false;
  w.always_on_top = true;
  w.content_protected = true;
  return w;
}

asio::awaitable<Result<json::Text>> open_auth_window(CommandContext& ctx) {
  co_return co_await open_onboarding_window<AuthWindowCloseFlag>(ctx, auth_window_options());
}

Result<json::Text> close_auth_window(CommandContext& ctx) { return close_onboarding_window<AuthWindowCloseFlag>(ctx, "auth"); }

}  // namespace vrix::desktop
