#pragma once
// A resource directory of its own for one test, whose native-bin/audiotee is the fake capture
// executable started with the options the test chose. Point the application at it through its
// configuration (see `environment()`).
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/config.hpp"

#ifndef VRIX_FAKE_CAPTURE_PATH
#error "VRIX_FAKE_CAPTURE_PATH must name the fake capture executable"
#endif

namespace vrix::test {

class FakeCaptureDir {
 public:
  // Without options the directory has no native-bin/audiotee at all.
  explicit FakeCaptureDir(const std::vector<std::string>& options, bool install = true) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "vrix-resources-XXXXXX").string();
    root_ = ::mkdtemp(tmpl.data());
    std::filesystem::create_directories(root_ / "native-bin");
    if (!install) return;
    std::ostringstream script;
    script << "#!/bin/sh\nexec '" << VRIX_FAKE_CAPTURE_PATH << "' --record-argv '" << argv_file().string()
           << "' --pid-file '" << pid_file().string() << "'";
    for (const auto& o : options) script << " '" << o << "'";
    script << " -- \"$@\"\n";
    auto exe = root_ / "native-bin" / "audiotee";
    std::ofstream(exe) << script.str();
    std::filesystem::permissions(exe, std::filesystem::perms::owner_all);
  }
  ~FakeCaptureDir() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  FakeCaptureDir(const FakeCaptureDir&) = delete;
  FakeCaptureDir& operator=(const FakeCaptureDir&) = delete;

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path executable() const { return root_ / "native-bin" / "audiotee"; }
  std::filesystem::path argv_file() const { return root_ / "argv.txt"; }
  std::filesystem::path pid_file() const { return root_ / "pid"; }

  // The change of an application's configuration that makes this directory its resource directory.
  std::function<void(Config&)> environment() const {
    return [root = root_.string()](Config& c) { c.resource_dir = root; };
  }

  // The arguments the fake received, one per element (empty until it ran).
  std::vector<std::string> received_argv() const {
    std::vector<std::string> out;
    std::ifstream in(argv_file());
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }

  // The fake's process id, waiting up to `timeout` for it to be written (its arguments are written
  // before it).
  pid_t pid(std::chrono::milliseconds timeout = std::chrono::seconds(5)) const {
    auto until = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      std::ifstream in(pid_file());
      pid_t p = 0;
      if (in >> p && p > 0) return p;
      if (std::chrono::steady_clock::now() > until) return 0;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  // True when the process no longer exists at all: a zombie (ended, not reaped) still counts as
  // existing.
  static bool gone(pid_t pid) { return pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH; }

 private:
  std::filesystem::path root_;
};

}  // namespace vrix::test
