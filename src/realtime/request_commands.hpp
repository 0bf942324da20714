#pragma once
// The Listen window's synchronous commands on the running session: the request list and recent
// transcript, asking for an answer or a follow-up, feeding audio and pausing. Each takes
// `RealtimeState` for its whole work (the immediate scheduler step and its events included) on the
// calling thread and calls no window operation.
#include <span>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/result.hpp"
#include "realtime/realtime_state.hpp"

namespace vrix {
struct CommandEntry;
}
namespace vrix::shell {
class EventBus;
}

namespace vrix::realtime {

inline constexpr std::string_view kInactive = "inactive";
inline constexpr std::string_view kInvalidFollowUp = "invalid_follow_up";
inline constexpr std::string_view kRequestLimit = "request_limit";
inline constexpr std::string_view kAnswerNotReady = "answer_not_ready";
inline constexpr std::string_view kNoActiveWebsocket = "No active WebSocket";
inline constexpr std::string_view kChannelClosed = "channel closed";

inline constexpr std::size_t kMaxRequests = 200;
inline constexpr std::size_t kMaxFollowUpChars = 1'000;
inline constexpr std::size_t kMaxParentAnswerChars = 16'000;

// The commands' work on the locked record.
Result<void> promote_request(RealtimeRecord& r, shell::EventBus& events, const Clock& clock, std::string_view id);
Result<json::Text> follow_up_request(RealtimeRecord& r, shell::EventBus& events, const Clock& clock,
                                     std::string_view parent_id, std::string_view instruction);
Result<void> send_audio(RealtimeRecord& r, const Clock& clock, std::string_view audio_base64);
void pause_session(RealtimeRecord& r, shell::EventBus& events, const Clock& clock);

// get_listen_requests, promote_listen_request, follow_up_listen_request, send_audio_chunk,
// pause_realtime_session, resume_realtime_session, get_recent_transcript.
std::span<const CommandEntry> request_commands();

}  // namespace vrix::realtime
