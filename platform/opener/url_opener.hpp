#pragma once
// The desktop's URL opener: hands a URL to the default application for it.
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "process/child_reaper.hpp"

namespace vrix::platform {

class UrlOpener {
 public:
  virtual ~UrlOpener() = default;
  // Starts the opener for `url` and returns once it is started; its outcome is not awaited.
  virtual Result<void> open(const std::string& url) = 0;
};

// xdg-open, started without a shell with the URL as its one argument. Each child is reaped by the
// process layer's reaper as soon as it ends, so no zombie is left. Destroying the opener wakes and
// joins the reaper's threads: a child that has ended by then is reaped first; one still running (an
// opener that waits for the browser it started) is not waited for.
class XdgUrlOpener final : public UrlOpener {
 public:
  explicit XdgUrlOpener(std::string program = "xdg-open");
  ~XdgUrlOpener() override = default;
  XdgUrlOpener(const XdgUrlOpener&) = delete;
  XdgUrlOpener& operator=(const XdgUrlOpener&) = delete;
  Result<void> open(const std::string& url) override;

 private:
  std::string program_;
  ChildReaper reaper_;
};

// Keeps the URLs instead of opening them; with a file path, also appends each as a line to that file
// (selected by the development variable VRIX_DEV_OPENER_LOG for black-box runs).
class RecordingUrlOpener final : public UrlOpener {
 public:
  explicit RecordingUrlOpener(std::string log_path = {}) : log_path_(std::move(log_path)) {}
  Result<void> open(const std::string& url) override;
  std::vector<std::string> opened() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> opened_;
  std::string log_path_;
};

// The recording opener appending to `opener_log` when one is named (VRIX_DEV_OPENER_LOG), else xdg-open.
std::shared_ptr<UrlOpener> url_opener_for(const std::optional<std::string>& opener_log);

}  // namespace vrix::platform
