#include "usage_outbox/usage_commands.hpp"

#include <array>

#include "account/service_api.hpp"
#include "usage_outbox/outbox_rows.hpp"

namespace vrix {

namespace {

// Raises the total of the reservation that the spoken practice registered when it started; the
// worker then reports it.
Result<json::Text> report_practice_voice_usage(CommandContext& ctx) {
  auto reservation = ctx.arg<std::string>("reservationId");
  auto total = ctx.arg<std::uint64_t>("totalTokens");
  auto outbox = ctx.state<UsageOutbox>();
  if (auto r = record_usage_total(*outbox, account::api_base_url(), reservation, total); !r) return fail(r.error());
  return json::Text::null();
}

const std::array<CommandEntry, 1> kUsageCommands = {
    sync_command("report_practice_voice_usage", Owner::training, report_practice_voice_usage),
};

}  // namespace

std::span<const CommandEntry> usage_commands() { return kUsageCommands; }

}  // namespace vrix
