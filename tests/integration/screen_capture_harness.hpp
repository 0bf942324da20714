#pragma once
// The application with scripted displays, a screen-watch state on a manual clock with a short tick,
// the Ask window, and the log lines recorded.
#include <turbojpeg.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "base/base64.hpp"
#include "base/log.hpp"
#include "capture/frame_pipeline.hpp"
#include "capture/screen_capture.hpp"
#include "capture/screen_watch.hpp"
#include "capture/screen_watch_state.hpp"
#include "desktop/window_visibility.hpp"
#include "displays/fake_displays.hpp"
#include "captured_log.hpp"
#include "opener/url_opener.hpp"
#include "test_app.hpp"
#include "wait.hpp"

namespace vrix::test {

// Width and height of the JPEG in a data URL; {0, 0} when it is not one.
inline std::pair<int, int> jpeg_size(const std::string& data_url) {
  const std::string prefix = capture::kJpegDataUrlPrefix;
  if (data_url.rfind(prefix, 0) != 0) return {0, 0};
  auto bytes = base64::decode(std::string_view(data_url).substr(prefix.size()));
  if (!bytes) return {0, 0};
  tjhandle d = tjInitDecompress();
  int w = 0, h = 0, sub = 0, cs = 0;
  int rc = tjDecompressHeader3(d, bytes->data(), bytes->size(), &w, &h, &sub, &cs);
  tjDestroy(d);
  if (rc != 0) return {0, 0};
  return {w, h};
}

// Polls `pred` (the background tasks run on their own threads); false after `timeout`.
template <class P>
bool eventually(P pred, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  return wait_until(pred, timeout);
}

struct CaptureHarness {
  explicit CaptureHarness(std::vector<platform::FakeDisplay> list = {{.id = 1, .main = true}})
      : displays(std::make_shared<platform::FakeDisplays>(std::move(list))),
        clock(std::make_shared<ManualClock>()),
        watch(std::make_shared<capture::ScreenWatchState>(
            capture::ScreenWatchOptions{.clock = clock, .tick = std::chrono::milliseconds(1)})),
        app(TestAppOptions{
            .platform = [d = displays](platform::Platform& p, shell::Application&) { p.displays = d; },
            .setup =
                [w = watch](shell::Application& a) -> Result<void> {
                  a.state().manage<capture::ScreenWatchState>(w);
                  // As the setup step does: hiding "input" clears the watch.
                  a.state().manage(std::make_shared<desktop::BeforeHidingWindow>(
                      desktop::BeforeHidingWindow{capture::clear_watch_before_hiding}));
                  a.state().manage(std::make_shared<capture::FramePipelines>());
                  return {};
                },
        }) {
    log::set_sink(logs);
    app.on_main([&] {
      shell::WindowOptions o;
      o.label = "input";
      o.visible = true;
      (void)app.app().windows().create(o);
    });
  }
  ~CaptureHarness() {
    // Let no capture wait on the gate, and stop the watch, before the application goes away.
    displays->release_grabs();
    if (auto l = watch->lock()) (*l)->clear_watch();
    // A capture still on the blocking pool would resume on the runtime after it is gone; the loop
    // gives the permit back once its capture has come back.
    eventually([&] { return watch->capture_permit().idle(); });
    log::set_sink(nullptr);
  }

  void set_input_visible(bool visible) {
    app.on_main([&] {
      auto w = app.app().window("input");
      if (visible) (void)w->show();
      else (void)w->hide();
    });
  }

  // The watch fields, copied under the lock.
  capture::WatchFields fields() { return **watch->lock(); }

  std::shared_ptr<CapturedLog> logs = std::make_shared<CapturedLog>();
  std::shared_ptr<platform::FakeDisplays> displays;
  std::shared_ptr<ManualClock> clock;
  std::shared_ptr<capture::ScreenWatchState> watch;
  TestApp app;
};

}  // namespace vrix::test
