#pragma once
// The desktop's URL opener: hands a URL to the default application for it.
#include <sys/types.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/result.hpp"

namespace vrix::platform {

class UrlOpener {
 public:
  virtual ~UrlOpener() = default;
  // Starts the opener for `url` and returns once it is started; its outcome is not awaited.
  virtual Result<void> open(const std::string& url) = 0;
};

// xdg-open, started without a shell with the URL as its one argument. Each child is reaped by a
// thread of the opener's own as soon as it ends, so no zombie is left. Destroying the opener wakes
// and joins those threads: a child that has ended by then is reaped first; one still running (an
// opener that waits for the browser it started) is not waited for.
class XdgUrlOpener final : public UrlOpener {
 public:
  explicit XdgUrlOpener(std::string program = "xdg-open");
  ~XdgUrlOpener() override;
  XdgUrlOpener(const XdgUrlOpener&) = delete;
  XdgUrlOpener& operator=(const XdgUrlOpener&) = delete;
  Result<void> open(const std::string& url) override;

 private:
  struct Reaper {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  void reap_in_background(pid_t pid);
  std::string program_;
  int stop_fd_ = -1;  // an eventfd, readable once the opener is being destroyed
  std::mutex mutex_;
  std::vector<Reaper> reapers_;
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

// The opener the environment selects: the recording one when VRIX_DEV_OPENER_LOG is set, else xdg-open.
std::shared_ptr<UrlOpener> url_opener_from_environment();

}  // namespace vrix::platform
