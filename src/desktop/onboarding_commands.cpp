#include "desktop/onboarding_commands.hpp"

#include "account/settings.hpp"
#include "audio/audio_input.hpp"
#include "shell_commands.hpp"

#include <algorithm>
#include <limits>

namespace vrix {

namespace {

constexpr const char* kRevisionKey = "completedTutorialRevision";

// The stored revision when it is a non-negative whole number; anything else counts as 0.
std::int64_t stored_revision(const plugins::Store& store) {
  auto v = store.get(kRevisionKey);
  if (!v || !json::is_integer(*v)) return 0;
  auto n = json::as_uint64(*v);
  if (!n || *n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return 0;
  return static_cast<std::int64_t>(*n);
}

Result<json::Text> get_tutorial_status(CommandContext& ctx) {
  auto store = settings_store(ctx.app());
  if (!store) return fail(store.error());
  const bool required = stored_revision(**store) < kTutorialRevision;
  bool seen = false;
  if (auto s = (*store)->get(kSettingsKey); s && s->is_object()) {
    auto it = s->find("hasSeenTutorial");
    seen = it != s->end() && it->is_boolean() && it->get<bool>();
  }
  json::Record out;
  out["required"] = required;
  out["firstRun"] = required && !seen;
  return json::Text(out);
}

Result<json::Text> write_revision(CommandContext& ctx, std::int64_t revision) {
  auto store = settings_store(ctx.app());
  if (!store) return fail(store.error());
  if (auto r = (*store)->set_and_save(kRevisionKey, json::Value(revision)); !r) return fail(r.error());
  return json::Text::null();
}

Result<json::Text> complete_tutorial(CommandContext& ctx) {
  auto store = settings_store(ctx.app());
  if (!store) return fail(store.error());
  // A later revision already completed is written back as it is.
  return write_revision(ctx, std::max(stored_revision(**store), kTutorialRevision));
}

Result<json::Text> restart_tutorial(CommandContext& ctx) { return write_revision(ctx, 0); }

Result<json::Text> get_permissions_status(CommandContext&) {
  json::Record out;
  out["screen"] = "granted";
  out["accessibility"] = "granted";
  out["platform"] = std::string(build_platform());
  return json::Text(out);
}

Result<json::Text> get_microphone_status(CommandContext& ctx) {
  auto input = ctx.app().services().get<platform::audio::AudioInput>();
  const bool present = input && input->default_input_device().has_value();
  return json::Text::string(present ? "granted" : "not-determined");
}

constexpr CommandEntry kOnboardingCommands[] = {
    sync_command<get_tutorial_status>("get_tutorial_status", Owner::desktop),
    sync_command<complete_tutorial>("complete_tutorial", Owner::desktop),
    sync_command<restart_tutorial>("restart_tutorial", Owner::desktop),
    sync_command<get_permissions_status>("get_permissions_status", Owner::desktop),
    sync_command<get_microphone_status>("get_microphone_status", Owner::desktop),
};

}  // namespace

std::span<const CommandEntry> onboarding_commands() { return kOnboardingCommands; }

}  // namespace vrix
