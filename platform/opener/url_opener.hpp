#pragma once
// The desktop's URL opener: hands a URL to the default application for it.
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "process/child_reaper.hpp"

namespace vrix::platform {

class UrlOpener {
 public:
  // How the opener ended: success for a zero exit status, else a text that says how it failed
  // ("xdg-open ended with exit status 4"). It may run on another thread.
  using OnEnd = std::function<void(Result<void>)>;

  virtual ~UrlOpener() = default;
  // Starts the opener for `url` and returns once it is started; its outcome is not awaited, but
  // `on_end` hears of it when the opener ends (not when it is still running as the opener goes).
  virtual Result<void> open(const std::string& url, OnEnd on_end) = 0;
  Result<void> open(const std::string& url) { return open(url, {}); }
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
  using UrlOpener::open;
  Result<void> open(const std::string& url, OnEnd on_end) override;

 private:
  std::string program_;
  ChildReaper reaper_;
};

// Keeps the URLs instead of opening them; with a file path, also appends each as a line to that file
// (selected by the development variable VRIX_DEV_OPENER_LOG for black-box runs). Each open ends at
// once: with success, or with the text given to `end_with_failure` (an opener that started but
// could not open the URL, such as a browser that refuses to run).
class RecordingUrlOpener final : public UrlOpener {
 public:
  explicit RecordingUrlOpener(std::string log_path = {}) : log_path_(std::move(log_path)) {}
  using UrlOpener::open;
  Result<void> open(const std::string& url, OnEnd on_end) override;
  std::vector<std::string> opened() const;
  void end_with_failure(std::string text);

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> opened_;
  std::string log_path_;
  std::string failure_;
};

// The opener's outcome as a text, from the wait status `waitpid` gave for it.
Result<void> opener_outcome(const std::string& program, int wait_status);

// The opener the environment selects: the recording one when VRIX_DEV_OPENER_LOG is set, else xdg-open.
std::shared_ptr<UrlOpener> url_opener_from_environment();

}  // namespace vrix::platform
