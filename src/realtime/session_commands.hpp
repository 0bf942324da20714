#pragma once
// Starting and stopping the listen session: `start_realtime_session` and `stop_realtime_session`.
//
// A start runs under the audio check's start lock (so starts and audio checks never overlap), takes
// `RealtimeState` only for short sections, and never holds it across the network: it checks the
// user, mints the realtime secret, records the usage reservation, connects the WebSocket, fills the
// record for the new session in one section, queues the session configuration, starts the audio
// capture, the writer and the reader, and answers once all that is done. A stop never waits for a
// start: one that comes while a start is under way makes that start give up when it would fill the
// record ("session_stopped").
#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vrix {
struct CommandEntry;
}
namespace vrix::shell {
class Application;
}

namespace vrix::realtime {

inline constexpr std::string_view kSessionAlreadyActiveText = "Session already active";
inline constexpr std::string_view kMissingUsageOwner = "Missing authenticated usage owner";
inline constexpr std::string_view kSessionStopped = "session_stopped";
inline constexpr std::string_view kWebsocketConnectFailedCode = "websocket_connect_failed";
inline constexpr std::string_view kWebsocketConnectFailed = "websocket_connect_failed: ";
inline constexpr std::string_view kMicCaptureStartFailed = "mic_capture_start_failed";
inline constexpr std::string_view kSystemAudioStartFailed = "system_audio_start_failed";
inline constexpr std::string_view kRealtimePathAndQuery = "/v1/realtime?model=gpt-realtime-2.1-mini";

// The limits of the two network steps of a start, both taken under the start lock, which a hung
// service would otherwise hold for good. A test registers its own record to shorten them.
struct StartLimits {
  std::chrono::milliseconds mint{30'000};
  // Resolving, TCP, TLS and the upgrade together.
  std::chrono::milliseconds connect{15'000};
};

// The realtime service's origin: `VRIX_DEV_REALTIME_URL` when set, else the build setting.
std::string realtime_origin();

// Development: the certificate file of the local realtime stand-in and the one host that the pages'
// web views trust it for, when `VRIX_DEV_REALTIME_URL` (a wss origin) and `VRIX_DEV_CA_FILE` are
// both set; none otherwise.
struct DevRealtimeCertificate {
  std::string pem_file;
  std::string host;
  bool operator==(const DevRealtimeCertificate&) const = default;
};
std::optional<DevRealtimeCertificate> dev_realtime_certificate();

// The listen session's commands: start_realtime_session, stop_realtime_session.
std::span<const CommandEntry> realtime_commands();

}  // namespace vrix::realtime
