/*
 * Answers the pages' onboarding commands and lists them in one table, handed out by
 * `onboarding_commands`. The tutorial commands share a single number in the settings store: the
 * status compares it with `kTutorialRevision`, completing raises it to at least that, and
 * restarting sets it to 0. The identity and permission commands read the platform's services when
 * called and store nothing here. The blur command looks its window up on the main thread and
 * leaves the change to a later step there.
 */
#include "desktop/onboarding_commands.hpp"

#include "account/settings.hpp"
#include "audio/audio_input.hpp"
#include "base/build_target.hpp"
#include "base/log.hpp"
#include "desktop/microphone_access.hpp"
#include "desktop/onboarding_windows.hpp"
#include "desktop/settings_pane.hpp"
#include "desktop/window_table.hpp"
#include "identity/identity.hpp"
#include "opener/url_opener.hpp"
#include "permissions/permissions.hpp"

#include <algorithm>
#include <limits>

namespace vrix::desktop {

namespace {

constexpr const char* kRevisionKey = "completedTutorialRevision";

// The stored revision when it is a non-negative whole number; anything else counts as 0.
std::int64_t stored_revision(const plugins::Store& store) {
  auto v = store.get(kRevisionKey);
  if (!v || !json::is_integer(*v)) return 0;
  auto n = json::as_uint64(*v);
  // The upper bound keeps the cast below from wrapping: 2^63 would become a negative revision, so
  // it counts as 0 instead, which makes the tutorial required.
  if (!n || *n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return 0;
  return static_cast<std::int64_t>(*n);
}

Result<json::Text> get_tutorial_status(CommandContext& ctx) {
  auto store = VRIX_TRY(account::settings_store(ctx.app()));
  // With a build revision of 1, an absent key reads as 0 and the tutorial is required; a stored 1
  // or 2 is not below it, so it is not.
  const bool required = stored_revision(*store) < kTutorialRevision;
  bool seen = false;
  if (auto s = store->get(account::kSettingsKey); s && s->is_object()) {
    auto it = s->find("hasSeenTutorial");
    // The type is tested before the value is read, so a string or a number under this key counts
    // as not seen.
    seen = it != s->end() && it->is_boolean() && it->get<bool>();
  }
  json::Record out;
  out["required"] = required;
  // After a restart the stored revision is 0 but `hasSeenTutorial` can still be true: the answer
  // is then required without being a first run.
  out["firstRun"] = required && !seen;
  return json::Text(out);
}

Result<json::Text> write_revision(CommandContext& ctx, std::int64_t revision) {
  auto store = VRIX_TRY(account::settings_store(ctx.app()));
  // A failed save leaves here as the command's error; null is answered only once the save has
  // succeeded.
  VRIX_TRY(store->set_and_save(kRevisionKey, json::Value(revision)));
  return json::Text::null();
}

// Writes the larger of the two revisions: a malformed stored value reads as 0 and is replaced by
// 1, while a stored 3 stays 3.
Result<json::Text> complete_tutorial(CommandContext& ctx) {
  auto store = VRIX_TRY(account::settings_store(ctx.app()));
  // A later revision already completed is written back as it is.
  return write_revision(ctx, std::max(stored_revision(*store), kTutorialRevision));
}

// 0 lies below `kTutorialRevision`, so the next status reports the tutorial as required;
// `hasSeenTutorial` is not touched.
Result<json::Text> restart_tutorial(CommandContext& ctx) { return write_revision(ctx, 0); }

Result<json::Text> get_local_identity(CommandContext& ctx) {
  auto& identity = *ctx.app().platform().identity;
  json::Record out;
  // Both keys are set to null first, so the page finds them in the answer even when the platform
  // has no name to give.
  out["fullName"] = nullptr;
  out["deviceName"] = nullptr;
  if (auto name = identity.full_name()) out["fullName"] = *name;
  if (auto device = identity.device_name()) out["deviceName"] = *device;
  return json::Text(out);
}

struct IntroBlurArgs {
  bool enabled = false;
  static constexpr auto fields = std::tuple{field("enabled", &IntroBlurArgs::enabled)};
};

Result<json::Text> set_intro_blur(CommandContext& ctx, const IntroBlurArgs& a) {
  auto app = ctx.app_handle();
  // `call` hands back the window, so its closure may borrow the local `app`; the closure posted
  // below runs after this function may have returned and therefore owns what it uses.
  auto main = app->main_thread().call([&] { return app->window(kMainWindow); });
  if (!main) return fail("main window not found");
  // Answered before the blur runs: the page does not wait for the backdrop.
  if (!app->main_thread().post([main, enabled = a.enabled] { apply_intro_blur(*main, enabled); }))
    return fail("the event loop has ended");
  return json::Text::null();
}

Result<json::Text> get_permissions_status(CommandContext& ctx) {
  auto& permissions = *ctx.app().platform().permissions;
  // A yes or no cannot tell a refusal from a question never asked, so both come out as
  // "not-determined".
  auto text = [](bool granted) { return granted ? "granted" : "not-determined"; };
  json::Record out;
  out["screen"] = text(permissions.screen_capture_granted());
  out["accessibility"] = text(permissions.accessibility_granted());
  out["platform"] = std::string(build_platform());
  return json::Text(out);
}

Result<json::Text> request_screen_capture_access(CommandContext& ctx) {
  // Answers the current grant as a boolean, from the same reading that `get_permissions_status`
  // turns into text.
  return json::Text(json::Value(ctx.app().platform().permissions->screen_capture_granted()));
}

Result<json::Text> get_microphone_status(CommandContext& ctx) {
  auto status = microphone_status(ctx.app().platform().audio_input, ctx.app().runtime().blocking_pool());
  return json::Text::string(std::string(microphone_status_text(status)));
}

struct SettingsPaneArgs {
  std::string kind;
  static constexpr auto fields = std::tuple{field("kind", &SettingsPaneArgs::kind)};
};

Result<json::Text> open_settings_pane(CommandContext& ctx, const SettingsPaneArgs& a) {
  // The `desktop::` is needed: inside the unnamed namespace the bare name would find this command
  // itself, which takes a CommandContext, and hide the function of the same name outside it.
  VRIX_TRY(desktop::open_settings_pane(ctx.app(), a.kind));
  return json::Text::null();
}

constexpr CommandEntry kOnboardingCommands[] = {
    sync_command<get_tutorial_status>("get_tutorial_status", Owner::desktop),
    sync_command<complete_tutorial>("complete_tutorial", Owner::desktop),
    sync_command<restart_tutorial>("restart_tutorial", Owner::desktop),
    sync_command<get_local_identity>("get_local_identity", Owner::desktop),
    sync_command<set_intro_blur>("set_intro_blur", Owner::desktop),
    sync_command<get_permissions_status>("get_permissions_status", Owner::desktop),
    sync_command<request_screen_capture_access>("request_screen_capture_access", Owner::desktop),
    sync_command<get_microphone_status>("get_microphone_status", Owner::desktop),
    sync_command<open_settings_pane>("open_settings_pane", Owner::desktop),
    sync_command<close_permissions_window>("close_permissions_window", Owner::desktop),
    async_command<open_permissions_window>("open_permissions_window", Owner::desktop),
    async_command<request_microphone_access>("request_microphone_access", Owner::desktop),
};

}  // namespace

// The span views a table of static storage, so it stays valid after the return.
std::span<const CommandEntry> onboarding_commands() { return kOnboardingCommands; }

}  // namespace vrix::desktop
