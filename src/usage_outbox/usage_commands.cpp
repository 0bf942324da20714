#include "usage_outbox/usage_commands.hpp"

#include <array>

#include "account/service_api.hpp"
#include "usage_outbox/outbox_rows.hpp"

namespace vrix {

namespace {

// Raises the total of the reservation that the spoken practice registered when it started; the
// worker then reports it.
struct PracticeVoiceUsageArgs {
  std::string reservation_id;
  std::uint64_t total_tokens = 0;
  static constexpr auto fields = std::tuple{arg_field("reservationId", &PracticeVoiceUsageArgs::reservation_id),
                                            arg_field("totalTokens", &PracticeVoiceUsageArgs::total_tokens)};
};

Result<json::Text> report_practice_voice_usage(CommandContext& ctx, const PracticeVoiceUsageArgs& args) {
  auto outbox = ctx.state<UsageOutbox>();
  if (auto r = record_usage_total(*outbox, account::api_base_url(), args.reservation_id, args.total_tokens); !r)
    return fail(r.error());
  return json::Text::null();
}

const std::array<CommandEntry, 1> kUsageCommands = {
    sync_command<report_practice_voice_usage>("report_practice_voice_usage", Owner::training),
};

}  // namespace

std::span<const CommandEntry> usage_commands() { return kUsageCommands; }

}  // namespace vrix
