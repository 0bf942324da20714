#pragma once
// The update commands: `check_for_update`, `install_update`, and the update window's commands.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>

#include "command.hpp"

namespace vrix::account {

struct UpdateProgress {
  unsigned percent = 0;

  static constexpr std::string_view page_name = "UpdateProgress";
  static constexpr auto fields = std::tuple{field("percent", &UpdateProgress::percent)};
};

inline constexpr PageEvent<UpdateProgress> kUpdateProgressEvent{"update:progress"};
// The update is downloaded and unpacked: the program restarts into it.
inline constexpr PageEvent<> kUpdateReadyEvent{"update:ready"};

// Counts the bytes of one download and turns them into the percent of "update:progress": the
// counter saturates at the largest 64-bit value; with a known, non-zero total the percent is
// counter ÷ total × 100 in double precision, capped at 100 and truncated; otherwise 0.
class DownloadProgress {
 public:
  std::uint64_t add(std::size_t piece);
  std::uint64_t received() const { return received_; }
  unsigned percent(std::optional<std::uint64_t> total) const;

 private:
  std::uint64_t received_ = 0;
};

// The release notes as the check's log line shows them: None, or Some("...") with quotes,
// backslashes and control characters escaped.
std::string debug_optional_text(const std::optional<std::string>& text);

std::span<const CommandEntry> update_commands();

}  // namespace vrix::account
