#pragma once
// The displays the user can choose from, and one display captured as a JPEG data URL. This is the
// only way the program captures a display; the screen watch and the chat frames use it too.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <exception>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "record_fields.hpp"
#include "capture/frame_pipeline.hpp"
#include "displays/displays.hpp"
#include "shell/application.hpp"
#include "base/async/asio.hpp"

namespace vrix::capture {

inline constexpr const char* kSelectedScreenUnavailable = "Selected screen unavailable";
inline constexpr const char* kNoScreenAvailable = "No screen available to capture";

struct MonitorInfo {
  std::uint32_t id = 0;
  std::string name;
  std::uint32_t width = 0;   // points
  std::uint32_t height = 0;  // points
  bool primary = false;

  static constexpr std::string_view page_name = "MonitorInfo";
  static constexpr auto fields = std::tuple{field("id", &MonitorInfo::id), field("name", &MonitorInfo::name),
                                            field("width", &MonitorInfo::width),
                                            field("height", &MonitorInfo::height),
                                            field("primary", &MonitorInfo::primary)};
};

// {"id","name","width","height","primary"} in this order.
json::Record monitor_to_json(const MonitorInfo& m);

// A length in points as a whole number: truncated toward zero, clamped to 0..2^32-1, 0 for NaN.
std::uint32_t points_to_u32(double v);

// The blocking work of the display list, in the display system's order (at most 16).
Result<std::vector<MonitorInfo>> list_monitors_blocking(platform::Displays& displays);

// The blocking work of one capture: choose the display (`monitor` or the main one), grab it, scale
// it, encode it. The data URL or the error text. `pipeline` (buffers kept between frames) and
// `bands` (threads for a large reduction) are optional.
Result<std::string> capture_display_jpeg(platform::Displays& displays, std::optional<std::uint32_t> monitor,
                                         FramePipeline* pipeline = nullptr, const BandRunner* bands = nullptr);

// The frame pipelines of an application, kept between captures: a capture takes an idle one (or a
// new one) and gives it back when done, so captures that run at the same time never share one.
class FramePipelines {
 public:
  std::unique_ptr<FramePipeline> take();
  void give_back(std::unique_ptr<FramePipeline> pipeline);

 private:
  std::mutex mutex_;
  std::vector<std::unique_ptr<FramePipeline>> idle_;
};

// Runs bands on the calling thread and up to `helpers` tasks posted to `pool`. Helpers that start
// after every band is taken do nothing, so a busy pool only costs the caller its own bands.
BandRunner pool_band_runner(asio::thread_pool& pool, unsigned helpers);

// `capture_display_jpeg` on the blocking pool; its error texts are logged here. Takes no lock and no
// capture permit. The awaiting task belongs to `app`'s runtime.
asio::awaitable<Result<std::string>> run_screen_capture(shell::Application& app, std::optional<std::uint32_t> monitor);

// The text of a blocking-pool task that failed instead of answering ("{task} task failed: ...").
std::string blocking_task_failure_text(std::string_view task, std::exception_ptr e);

// The application's display backend.
std::shared_ptr<platform::Displays> displays_service(shell::Application& app);

}  // namespace vrix::capture
