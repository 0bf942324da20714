// The real GTK desktop when its pages never load: a build without the front end (an empty asset
// table), windows closed before their page came, labels with no window. Whoever waits for such a
// page hears why instead of waiting for ever, and nothing of a window is used after it has gone.
// Runs under the private X display of the test run (skipped without DISPLAY), with sanitizer
// reports fatal, since a report here is a fault of this very path.
#include "gtk/gtk_desktop.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "shared_desktop.hpp"
#include "shell/assets.hpp"

namespace vrix {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// One desktop for the whole file (GTK belongs to the thread that initialised it), serving an empty
// asset table: every page request is refused.
struct PagelessDesktop {
  fs::path dir = fs::temp_directory_path() / fs::path("vrix-gtk-pageless-" + std::to_string(::getpid()));
  std::shared_ptr<gtk::Desktop> desktop;
  std::shared_ptr<shell::Application> app;
  shell::AppBuilder builder;
  std::thread main;
  std::promise<void> ready;
  std::promise<void> ended;

  PagelessDesktop() {
    gtk::DesktopOptions o;
    o.website_data_dir = (dir / "webview").string();
    o.website_cache_dir = (dir / "cache").string();
    desktop = std::make_shared<gtk::Desktop>(o);
    shell::GeneratedConfig config;
    config.product_name = "Vrix";
    config.version = "0.0.0";
    config.identifier = "app.vrix.pageless-test";
    config.assets = std::make_shared<shell::AssetTable>(shell::AssetTableData{});
    auto built = builder.build(std::move(config), desktop);
    if (!built) throw std::runtime_error(built.error().text);
    app = *built;
    desktop->attach(app);
    main = std::thread([this] {
      builder.run(app, [this](shell::Application&, const shell::RunEvent& e) {
        if (e.kind == shell::RunEventKind::ready) ready.set_value();
      });
      ended.set_value();
      // WebKit waits for the thread of its run loop in the thread's exit: this thread parks instead.
      for (;;) std::this_thread::sleep_for(1h);
    });
    if (ready.get_future().wait_for(30s) != std::future_status::ready) throw std::runtime_error("no ready event");
  }
  ~PagelessDesktop() {
    app->request_exit(0);
    ended.get_future().wait_for(30s);
    main.detach();
    app->runtime().shutdown(2s);
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  // What `when_loaded` answers for `label` after `before` ran on the main thread in the same turn
  // (empty text: loaded), or "no answer" when none came within a generous limit.
  std::string load_outcome(const std::string& label, std::function<void()> before = {}) {
    auto answer = std::make_shared<std::promise<std::string>>();
    auto got = answer->get_future();
    app->main_thread().post([d = desktop, label, before, answer] {
      if (before) before();
      d->when_loaded(label, [answer](Result<void> r) { answer->set_value(r ? std::string() : r.error().text); });
    });
    if (got.wait_for(30s) != std::future_status::ready) return "no answer";
    return got.get();
  }

  Result<std::shared_ptr<shell::Window>> open(const std::string& label) {
    return app->main_thread().call([&] {
      shell::WindowOptions o;
      o.label = label;
      o.url = "index.html";
      o.width = 200;
      o.height = 100;
      return app->windows().create(o);
    });
  }
};

using SharedPagelessDesktop = vrix::test::SharedDesktop<PagelessDesktop>;
testing::Environment* const kEnvironment = vrix::test::share_desktop<PagelessDesktop>();

class GtkPagelessDesktop : public testing::Test {
 protected:
  void SetUp() override {
    d = SharedPagelessDesktop::get();
    if (!d) GTEST_SKIP() << SharedPagelessDesktop::why_missing();
  }
  PagelessDesktop* d = nullptr;
};

TEST_F(GtkPagelessDesktop, WaitingForAPageThatCannotLoadAnswersWhy) {
  auto w = d->open("refused");
  ASSERT_TRUE(w) << w.error();
  auto outcome = d->load_outcome("refused");
  EXPECT_NE(outcome.find("the page of window refused did not load (vrix://localhost/index.html)"), std::string::npos)
      << outcome;
  EXPECT_NE(outcome.find("the front end is not embedded in this build"), std::string::npos) << outcome;
  // Asked again once the failure is known: the same answer at once.
  EXPECT_EQ(d->load_outcome("refused"), outcome);
  EXPECT_TRUE(d->app->main_thread().call([&] { return (*w)->close(); }));
}

TEST_F(GtkPagelessDesktop, AWindowClosedOrMissingAnswersItsWaitersInsteadOfLeavingThemWaiting) {
  struct Case {
    const char* label;
    bool open;
    const char* expected;
  };
  for (const Case c : {Case{"short-lived", true, "window short-lived closed before its page loaded"},
                       Case{"nowhere", false, "window nowhere not found"}}) {
    SCOPED_TRACE(c.label);
    std::shared_ptr<shell::Window> w;
    if (c.open) {
      auto opened = d->open(c.label);
      ASSERT_TRUE(opened) << opened.error();
      w = *opened;
    }
    // For an open window: closed in the same turn of the loop as the wait begins, before any load
    // event could come, so that the wait is answered by the close alone.
    std::string outcome;
    if (w) {
      auto answer = std::make_shared<std::promise<std::string>>();
      auto got = answer->get_future();
      d->app->main_thread().post([d = d->desktop, w, label = std::string(c.label), answer] {
        d->when_loaded(label, [answer](Result<void> r) { answer->set_value(r ? std::string() : r.error().text); });
        (void)w->close();
      });
      outcome = got.wait_for(30s) == std::future_status::ready ? got.get() : "no answer";
    } else {
      outcome = d->load_outcome(c.label);
    }
    EXPECT_EQ(outcome, c.expected);
    EXPECT_TRUE(d->app->main_thread().call([&] { return d->app->windows().find(c.label) == nullptr; }));
  }
}

TEST_F(GtkPagelessDesktop, AQuestionToAClosedWindowsPageFailsAtOnce) {
  auto w = d->open("gone");
  ASSERT_TRUE(w) << w.error();
  ASSERT_TRUE(d->app->main_thread().call([&] { return (*w)->close(); }));
  auto answer = std::make_shared<std::promise<Result<std::string>>>();
  auto got = answer->get_future();
  d->app->main_thread().post([dk = d->desktop, answer] {
    dk->evaluate("gone", "return 1;", [answer](Result<std::string> r) { answer->set_value(std::move(r)); });
  });
  ASSERT_EQ(got.wait_for(30s), std::future_status::ready);
  auto r = got.get();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "window gone not found");
  // The window's methods refuse quietly rather than reach widgets that are gone.
  EXPECT_FALSE(d->app->main_thread().call([&] { return (*w)->show(); }));
  EXPECT_TRUE(d->app->main_thread().call([&] { return (*w)->close(); }));
}

}  // namespace
}  // namespace vrix
