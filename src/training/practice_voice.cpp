/*
 * Starts a spoken practice and later records the tokens it used. Starting checks the instructions,
 * finds the user behind the token, mints a client secret and, when the mint brings a usable
 * reservation, writes it to the usage outbox before replying. The page gets the reservation id and
 * passes it back with its token total. The two commands share no state here except that outbox,
 * which both address with the same API base URL.
 */
#include "training/practice_voice.hpp"

#include "account/service_api.hpp"
#include "account/session_user.hpp"
#include "base/text.hpp"
#include "realtime/mint.hpp"
#include "realtime/session_commands.hpp"
#include "usage_outbox/outbox_rows.hpp"
#include "base/http.hpp"

namespace vrix::training {

// The limit is inclusive and counts bytes, not characters: 24,000 passes and 24,001 fails, so
// accented text reaches it sooner.
bool is_valid_practice_instructions(std::string_view instructions) {
  return !text::is_blank(instructions) && instructions.size() <= kMaxInstructionsBytes;
}

namespace {

struct PracticeVoiceArgs {
  std::string token;
  std::string instructions;
  static constexpr auto fields = std::tuple{field("token", &PracticeVoiceArgs::token),
                                            field("instructions", &PracticeVoiceArgs::instructions)};
};

// Each step only after the one before succeeded: a refused user or mint leaves no reservation row.
asio::awaitable<Result<json::Text>> start_practice_voice(CommandContext& ctx, const PracticeVoiceArgs& args) {
  // Checked before the first co_await, so bad instructions cost no request to the service.
  if (!is_valid_practice_instructions(args.instructions)) co_return fail(std::string(kInvalidInstructions));

  VRIX_CO_TRY(const auto user, co_await account::fetch_session_user(ctx.app(), args.token));
  const std::optional<std::string> owner = account::usage_owner(user);
  // Without an owner the usage could not be booked to anyone, so this stops before a secret is
  // minted.
  if (!owner) co_return fail(std::string(realtime::kMissingUsageOwner));

  const auto mint_limit = ctx.app().tuning().get<realtime::StartLimits>().mint;
  // The page's instructions go out exactly as given: trimming would change what the model is told.
  VRIX_CO_TRY(auto minted, co_await realtime::fetch_realtime_ephemeral_token(ctx.app().state().get<http::Engine>(),
                                                                             account::api_base_url(ctx.app().environment()), args.token,
                                                                             args.instructions, std::string(kPracticePurpose), mint_limit));

  const std::optional<std::string> reservation = realtime::usable_reservation(minted);
  if (reservation) {
    auto outbox = ctx.state<usage_outbox::UsageOutbox>();
    // A failed write ends the command here, before the secret is put in the reply, so the page
    // gets no secret whose reservation was not recorded.
    VRIX_CO_TRY_VOID(usage_outbox::reserve_usage(*outbox, account::api_base_url(ctx.app().environment()), *owner, *reservation));
  }

  json::Record out = json::Record::object();
  // Takes the secret out of the mint result and leaves a definite empty string there, which a
  // plain move would not promise.
  out["clientSecret"] = std::exchange(minted.client_secret, std::string());
  // The key is present either way; null tells the page that there is no reservation to report
  // against.
  if (reservation)
    out["reservationId"] = *reservation;
  else
    out["reservationId"] = nullptr;
  out["model"] = std::string(realtime::kRealtimeModel);
  co_return json::Text(out);
}

// Raises the total of the reservation that the spoken practice registered when it started; the
// worker then reports it.
struct PracticeVoiceUsageArgs {
  std::string reservation_id;
  std::uint64_t total_tokens = 0;
  static constexpr auto fields = std::tuple{field("reservationId", &PracticeVoiceUsageArgs::reservation_id),
                                            field("totalTokens", &PracticeVoiceUsageArgs::total_tokens)};
};

// Runs without awaiting, hence the sync registration below. An outbox error goes to the page;
// success returns null.
Result<json::Text> report_practice_voice_usage(CommandContext& ctx, const PracticeVoiceUsageArgs& args) {
  auto outbox = ctx.state<usage_outbox::UsageOutbox>();
  VRIX_TRY(usage_outbox::record_usage_total(*outbox, account::api_base_url(ctx.app().environment()), args.reservation_id,
                                            args.total_tokens));
  return json::Text::null();
}

}  // namespace

CommandEntry start_practice_voice_command() {
  return async_command<start_practice_voice>("start_practice_voice", Owner::training);
}

CommandEntry report_practice_voice_usage_command() {
  return sync_command<report_practice_voice_usage>("report_practice_voice_usage", Owner::training);
}

}  // namespace vrix::training
