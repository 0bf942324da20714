/*
 * Asks the updater plug-in for a newer version and, as a separate command, downloads and installs
 * it. Each command runs its own check, so an install does not rely on an earlier
 * `check_for_update`. During the download every chunk is counted by a `DownloadProgress` and
 * reported as "update:progress"; a finished install ends in a restart request. A step that fails
 * ends the command with its error.
 */
#include <limits>

#include <fmt/format.h>

#include "account/update_commands.hpp"
#include "base/log.hpp"
#include "plugins/updater.hpp"

namespace vrix::account {

std::uint64_t DownloadProgress::add(std::size_t piece) {
  constexpr auto max = std::numeric_limits<std::uint64_t>::max();
  // Compares with the room left, since the sum itself could wrap: with 10 below the maximum and a
  // piece of 25, 25 > 10 gives the maximum.
  received_ = piece > max - received_ ? max : received_ + piece;
  return received_;
}

unsigned DownloadProgress::percent(std::optional<std::uint64_t> total) const {
  if (!total || *total == 0) return 0;
  double p = static_cast<double>(received_) / static_cast<double>(*total) * 100.0;
  if (p > 100.0) p = 100.0;
  // The cast drops the fraction, so 1 of 3 bytes is 33 and 100 appears only once the whole total
  // is in.
  return static_cast<unsigned>(p);
}

std::string debug_optional_text(const std::optional<std::string>& text) {
  if (!text) return "None";
  std::string out = "Some(\"";
  for (char c : *text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
          out += fmt::format("\\u{{{:x}}}", static_cast<unsigned>(static_cast<unsigned char>(c)));
        else
          out += c;
    }
  }
  return out + "\")";
}

namespace {

Result<updater::Updater> obtain_updater(CommandContext& ctx) {
  auto* plugin = ctx.app().plugin<plugins::UpdaterPlugin>();
  if (!plugin) return fail("the updater plug-in is not registered");
  return plugin->updater();
}

asio::awaitable<Result<json::Text>> check_for_update(CommandContext& ctx) {
  VRIX_CO_TRY(auto updater, obtain_updater(ctx));
  VRIX_CO_TRY(auto update, co_await updater.check());

  json::Record answer;
  if (!update) {
    // No update is a normal answer, not an error, and carries the same three keys.
    answer["available"] = false;
    answer["version"] = nullptr;
    answer["body"] = nullptr;
    co_return json::Text(answer);
  }
  const auto& u = *update;
  log::info("app_lib", "🩺 check_for_update: raw update.version={} current_version={} body={}", u.version,
            u.current_version, debug_optional_text(u.body));
  answer["available"] = true;
  answer["version"] = u.version;
  answer["body"] = u.body ? json::Record(*u.body) : json::Record(nullptr);
  co_return json::Text(answer);
}

asio::awaitable<Result<json::Text>> install_update(CommandContext& ctx) {
  auto* plugin = ctx.app().plugin<plugins::UpdaterPlugin>();
  if (!plugin) co_return fail("the updater plug-in is not registered");
  // Two installs at once would unpack and swap the same folder from two sides.
  auto ticket = plugin->begin_install();
  if (!ticket) co_return fail("An update is already being installed");

  VRIX_CO_TRY(auto updater, plugin->updater());
  VRIX_CO_TRY(auto update, co_await updater.check());
  if (!update) co_return fail("No update available");

  DownloadProgress progress;
  auto& events = ctx.app().events();
  // The callbacks refer to locals of this coroutine, which stay alive while it waits for the
  // download. With no known total each chunk reports 0 percent.
  updater::Updater::OnChunk on_chunk = [&](std::size_t length, std::optional<std::uint64_t> total) {
    progress.add(length);
    events.emit(kUpdateProgressEvent(UpdateProgress{progress.percent(total)}));
  };
  updater::Updater::OnDownloaded on_downloaded = [&] { events.emit(kUpdateReadyEvent()); };
  VRIX_CO_TRY_VOID(co_await updater.download_and_install(*update, std::move(on_chunk), std::move(on_downloaded)));

  log::info("app_lib::updater", "[updater] {} installed, restarting", update->version);
  // Leaves through the normal exit path and starts the installed program again. The null answer
  // races the end of the process; pages learn of the install from "update:ready" and the restart.
  ctx.app().request_restart();
  co_return json::Text::null();
}

constexpr CommandEntry kUpdateCommands[] = {
    async_command<check_for_update>("check_for_update", Owner::account),
    async_command<install_update>("install_update", Owner::account),
};

}  // namespace

std::span<const CommandEntry> update_commands() { return kUpdateCommands; }

}  // namespace vrix::account
