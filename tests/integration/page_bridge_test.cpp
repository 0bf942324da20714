#include "shell/page_bridge.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <future>

#include "dispatcher.hpp"
#include "opener/url_opener.hpp"
#include "plugins/opener.hpp"
#include "shell/file_dialog.hpp"
#include "shell/page_permissions.hpp"
#include "test_app.hpp"

namespace vrix {
namespace {

using test::answer_error;
using test::answer_value;

// Counts the calls that reach the application's command handler.
struct HandlerSpy {
  std::atomic<int> calls{0};
};

struct Fixture {
  std::shared_ptr<HandlerSpy> spy = std::make_shared<HandlerSpy>();
  std::shared_ptr<shell::ScriptedFileDialog> dialog = std::make_shared<shell::ScriptedFileDialog>();
  std::shared_ptr<platform::RecordingUrlOpener> opener = std::make_shared<platform::RecordingUrlOpener>();
  test::TestApp t{test::TestAppOptions{
      .platform =
          [this](platform::Platform& p, shell::Application&) {
            p.opener = opener;
            p.file_dialog = dialog;
          },
      .customise =
          [this](shell::AppBuilder& b) {
            auto spy_ = spy;
            b.invoke_handler([spy_](shell::CommandCall& call) {
              ++spy_->calls;
              return invoke_dispatcher(call);
            });
          }}};
};

TEST(PagePermissions, GrantedWindowOperationsActOnTheCallersWindow) {
  Fixture f;
  auto main = f.t.window("main");
  auto before = main->operations().size();  // what the setup step did
  EXPECT_TRUE(f.t.invoke("plugin:window|set_size", R"({"width":400,"height":300})").ok);
  EXPECT_TRUE(f.t.invoke("plugin:window|set_position", R"({"x":10,"y":20.5})").ok);
  EXPECT_TRUE(f.t.invoke("plugin:window|center").ok);
  EXPECT_TRUE(f.t.invoke("plugin:window|show").ok);
  EXPECT_TRUE(f.t.invoke("plugin:window|start_dragging").ok);
  EXPECT_EQ(answer_value(f.t.invoke("plugin:window|is_visible")), true);
  EXPECT_EQ(answer_value(f.t.invoke("plugin:window|label")), "main");
  EXPECT_TRUE(f.t.invoke("plugin:window|hide").ok);
  auto ops = main->operations();
  ops.erase(ops.begin(), ops.begin() + static_cast<std::ptrdiff_t>(before));
  EXPECT_EQ(ops,
            (std::vector<std::string>{"size 400 300", "position 10 20.5", "center", "show", "start-dragging", "hide"}));
  EXPECT_EQ(answer_value(f.t.invoke("plugin:app|version")), "1.3.4");
  EXPECT_EQ(f.spy->calls, 0);  // the shell's own commands never reach the application's handler
}

TEST(WindowLayer, CoordinatesBecomeWholePixels) {
  const std::pair<double, std::int32_t> cases[] = {
      {2.5, 3}, {-2.5, -3}, {2.4999, 2}, {0.0, 0}, {1e12, 2147483647}, {-1e12, -2147483648}, {std::nan(""), 0},
  };
  for (auto [in, out] : cases) EXPECT_EQ(shell::to_pixel(in), out) << in;
  EXPECT_EQ(shell::to_pixel_length(-4), 0u);
  EXPECT_EQ(shell::to_pixel_length(1799.5), 1800u);
}

// Two displays side by side at scale 1.5: the left one primary only when asked.
headless::ScreenSetup two_displays() {
  headless::ScreenSetup s;
  s.scale_factor = 1.5;
  s.monitors = {shell::Monitor{"Left", {0, 0}, {2880, 1620}, {0, 45}, {2880, 1575}, 1.5},
                shell::Monitor{"Right", {2880, 0}, {1920, 1080}, {2880, 0}, {1920, 1080}, 1}};
  s.primary = 1;
  return s;
}

TEST(PagePermissions, WindowQueriesAnswerPhysicalPixelsAndTheDisplays) {
  Fixture f;
  f.t.desktop().headless_windows().set_screens(two_displays());
  auto main = f.t.window("main");
  EXPECT_TRUE(f.t.invoke("plugin:window|set_position", R"({"x":100,"y":50})").ok);
  EXPECT_TRUE(f.t.invoke("plugin:window|set_size", R"({"width":900,"height":600,"unit":"physical"})").ok);
  EXPECT_EQ(main->operations().back(), "size 600 400");  // kept as its logical size
  EXPECT_EQ(answer_value(f.t.invoke("plugin:window|scale_factor")), 1.5);
  EXPECT_EQ(answer_value(f.t.invoke("plugin:window|inner_size")), (json::Value{{"width", 900}, {"height", 600}}));
  EXPECT_EQ(answer_value(f.t.invoke("plugin:window|outer_size")), (json::Value{{"width", 900}, {"height", 600}}));
  EXPECT_EQ(answer_value(f.t.invoke("plugin:window|outer_position")), (json::Value{{"x", 150}, {"y", 75}}));
  auto left = json::Value::parse(R"({"name":"Left","position":{"x":0,"y":0},"size":{"width":2880,"height":1620},"scaleFactor":1.5})");
  auto right = json::Value::parse(R"({"name":"Right","position":{"x":2880,"y":0},"size":{"width":1920,"height":1080},"scaleFactor":1.0})");
  EXPECT_EQ(answer_value(f.t.invoke("plugin:window|current_monitor")), left);
  EXPECT_EQ(answer_value(f.t.invoke("plugin:window|primary_monitor")), right);

  // A physical move: the display holding most of the window follows.
  EXPECT_TRUE(f.t.invoke("plugin:window|set_position", R"({"x":3000,"y":10,"unit":"physical"})").ok);
  EXPECT_EQ(main->operations().back(), "physical-position 3000 10");
  EXPECT_EQ(answer_value(f.t.invoke("plugin:window|outer_position")), (json::Value{{"x", 3000}, {"y", 10}}));
  EXPECT_EQ(answer_value(f.t.invoke("plugin:window|current_monitor")), right);
  EXPECT_TRUE(f.t.invoke("plugin:window|set_position", R"({"x":2500.5,"y":-0.5,"unit":"physical"})").ok);
  EXPECT_EQ(main->operations().back(), "physical-position 2501 -1");  // halves away from zero

  // Off every display, and with no display at all: null, never a made-up monitor.
  EXPECT_TRUE(f.t.invoke("plugin:window|set_position", R"({"x":-5000,"y":0})").ok);
  EXPECT_EQ(answer_value(f.t.invoke("plugin:window|current_monitor")), nullptr);
  auto none = two_displays();
  none.monitors.clear();
  f.t.desktop().headless_windows().set_screens(none);
  EXPECT_EQ(answer_value(f.t.invoke("plugin:window|primary_monitor")), nullptr);
  EXPECT_EQ(answer_value(f.t.invoke("plugin:window|current_monitor")), nullptr);
}

TEST(PagePermissions, AFailedWindowQueryAnswersTheShellsText) {
  Fixture f;
  auto failing = headless::ScreenSetup{};
  failing.query_failure = "window main is being destroyed";
  f.t.desktop().headless_windows().set_screens(failing);
  auto before = f.t.window("main")->operations();
  for (const char* q : {"scale_factor", "inner_size", "outer_size", "outer_position", "current_monitor", "primary_monitor"}) {
    SCOPED_TRACE(q);
    EXPECT_EQ(answer_error(f.t.invoke(std::string("plugin:window|") + q)), "window main is being destroyed");
  }
  // A physical size needs the scale factor: nothing is resized on a guess.
  EXPECT_EQ(answer_error(f.t.invoke("plugin:window|set_size", R"({"width":10,"height":10,"unit":"physical"})")),
            "window main is being destroyed");
  EXPECT_EQ(answer_error(f.t.invoke("plugin:window|set_size", R"({"width":10,"height":10,"unit":"inches"})")),
            R"(invalid args: unit must be "logical" or "physical")");
  EXPECT_EQ(answer_error(f.t.invoke("plugin:window|set_position", R"({"x":1,"y":1,"unit":7})")),
            R"(invalid args: unit must be "logical" or "physical")");
  EXPECT_EQ(f.t.window("main")->operations(), before);
  EXPECT_EQ(answer_error(f.t.invoke("plugin:window|close")), "Command plugin:window|close not allowed by the page permissions");
}

TEST(PagePermissions, BadWindowArgumentsAndMissingWindowsAreErrors) {
  Fixture f;
  auto before = f.t.window("main")->operations();
  EXPECT_EQ(answer_error(f.t.invoke("plugin:window|set_size", R"({"width":"wide","height":3})")),
            "invalid args for command set_size: width and height must be positive numbers");
  EXPECT_EQ(answer_error(f.t.invoke("plugin:window|set_size", R"({"width":0,"height":3})")),
            "invalid args for command set_size: width and height must be positive numbers");
  EXPECT_EQ(answer_error(f.t.invoke("plugin:window|show", "{}", "listen")), "window listen not found");
  EXPECT_EQ(f.t.window("main")->operations(), before);
}

TEST(PagePermissions, EverythingOutsideTheCapabilityIsRefusedBeforeAnyCommand) {
  Fixture f;
  auto before = f.t.window("main")->operations();
  for (const char* name : {"plugin:store|set", "plugin:store|get", "plugin:opener|open_url", "plugin:updater|check",
                           "plugin:global-shortcut|register", "plugin:log|log", "plugin:deep-link|get_current",
                           "plugin:window|close", "plugin:window|set_always_on_top", "plugin:process|exit",
                           "plugin:dialog|save", "plugin:", "plugin:window"}) {
    SCOPED_TRACE(name);
    auto a = f.t.invoke(name, R"({"url":"https://example.com","key":"k","value":1})");
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(answer_error(a), std::string("Command ") + name + " not allowed by the page permissions");
  }
  EXPECT_EQ(f.spy->calls, 0);
  EXPECT_TRUE(f.opener->opened().empty());
  EXPECT_EQ(f.t.window("main")->operations(), before);
  EXPECT_FALSE(f.t.app().restart_requested());
}

TEST(PagePermissions, FileOpenDialogAnswersThePathOrNullOnCancel) {
  Fixture f;
  f.dialog->answer = {"/home/u/cv.pdf"};
  auto a = f.t.invoke("plugin:dialog|open",
                      R"({"options":{"multiple":false,"filters":[{"name":"PNG / JPEG","extensions":["png","jpg","jpeg"]}]}})");
  EXPECT_EQ(answer_value(a), "/home/u/cv.pdf");
  ASSERT_EQ(f.dialog->seen.filters.size(), 1u);
  EXPECT_EQ(f.dialog->seen.filters[0].name, "PNG / JPEG");
  EXPECT_EQ(f.dialog->seen.filters[0].extensions, (std::vector<std::string>{"png", "jpg", "jpeg"}));

  f.dialog->answer = {"/a", "/b"};
  EXPECT_EQ(answer_value(f.t.invoke("plugin:dialog|open", R"({"options":{"multiple":true}})")),
            json::Value::array({"/a", "/b"}));
  f.dialog->answer = {};
  EXPECT_EQ(answer_value(f.t.invoke("plugin:dialog|open")), nullptr);
  EXPECT_FALSE(f.t.invoke("plugin:dialog|open", R"({"options":{"filters":[{"name":1}]}})").ok);
}

TEST(PagePermissions, RestartAnswersThenRestartsTheApplication) {
  Fixture f;
  EXPECT_TRUE(f.t.invoke("plugin:process|restart").ok);
  EXPECT_EQ(f.t.wait_exit(), 0);
  EXPECT_TRUE(f.t.app().restart_requested());
}

TEST(PagePermissions, PagesEmitToAllWindowsOrToOneLabel) {
  Fixture f;
  f.t.events().clear();  // what start-up announced (the private cursor's status)
  EXPECT_TRUE(f.t.invoke("plugin:event|emit", R"({"event":"tutorial:restart","payload":null})").ok);
  EXPECT_TRUE(f.t.invoke("plugin:event|emit", R"({"event":"listen:close-requested","target":"listen"})").ok);
  EXPECT_FALSE(f.t.invoke("plugin:event|emit", R"({"event":""})").ok);
  auto events = f.t.events().events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].name, "tutorial:restart");
  EXPECT_EQ(events[0].target, std::nullopt);
  EXPECT_EQ(events[1].target, "listen");
}

// The message layer the web view carries: one text in, one reply text out.
std::string roundtrip(test::TestApp& t, std::string_view message) {
  auto done = std::make_shared<std::promise<std::string>>();
  auto fut = done->get_future();
  std::string m(message);
  t.on_main([&] { shell::receive_page_message(t.handle(), "main", m, [done](std::string r) { done->set_value(r); }); });
  return fut.get();
}

TEST(PageBridge, MessagesAreAnsweredWithOneEnvelope) {
  test::TestApp t;
  const std::pair<const char*, const char*> cases[] = {
      {R"({"kind":"invoke","cmd":"get_version","args":{}})", R"({"ok":true,"value":"1.3.4"})"},
      {R"({"kind":"invoke","cmd":"get_version"})", R"({"ok":true,"value":"1.3.4"})"},
      {R"({"kind":"invoke","cmd":"nope","args":{}})", R"({"ok":false,"error":"Command nope not found"})"},
      {R"({"kind":"invoke","cmd":"plugin:store|get","args":{}})",
       R"({"ok":false,"error":"Command plugin:store|get not allowed by the page permissions"})"},
      {R"({"kind":"invoke","cmd":"get_version","args":[1]})", R"({"ok":false,"error":"invalid bridge message: args must be an object"})"},
      {R"({"kind":"listen"})", R"({"ok":false,"error":"invalid bridge message: unknown kind"})"},
      {R"({"kind":"invoke","cmd":7})", R"({"ok":false,"error":"invalid bridge message: cmd must be a text"})"},
      {"not json", R"({"ok":false,"error":"invalid bridge message"})"},
  };
  for (auto [in, out] : cases) EXPECT_EQ(roundtrip(t, in), out) << in;
}

TEST(PageBridge, EventScriptCarriesNameTargetAndRawPayload) {
  EXPECT_EQ(shell::page_event_script({"dock-zone-changed", "main", json::Text::raw(R"({"inZone":true})")}),
            R"(window.__vrix_bridge__&&window.__vrix_bridge__.deliver({"event":"dock-zone-changed","target":"main","payload":{"inZone":true}});)");
  EXPECT_EQ(shell::page_event_script({"a\"</script>", std::nullopt, json::Text::null()}),
            R"(window.__vrix_bridge__&&window.__vrix_bridge__.deliver({"event":"a\"</script>","target":null,"payload":null});)");
}

TEST(PageBridge, OnlyOurOwnSchemeIsOurPage) {
  const std::pair<const char*, bool> cases[] = {
      {"vrix://localhost/index.html", true}, {"vrix://localhost/#/listen", true}, {"vrix://localhost", true},
      {"vrix://evil.example/index.html", false}, {"vrix://localhost.evil.example/", false},
      {"https://localhost/index.html", false}, {"about:blank", false}, {"", false},
  };
  for (auto [uri, own] : cases) EXPECT_EQ(shell::is_own_page(uri, "vrix"), own) << uri;
}

TEST(PageBridge, DroppedAddressesAreLoggedWithoutQueryFragmentOrUserInformation) {
  const std::pair<std::string, std::string> cases[] = {
      {"https://evil.example/steal?token=abc#frag", "https://evil.example/steal"},
      {"https://user:secret@evil.example:8443/p?q=1", "https://evil.example:8443/p"},
      {"https://evil.example?x=1", "https://evil.example"},
      {"javascript:alert(1)?x", "javascript:alert(1)"},
      {"https://evil.example/" + std::string(300, 'a'), "https://evil.example/" + std::string(179, 'a')},
  };
  for (const auto& [uri, shown] : cases) EXPECT_EQ(shell::loggable_address(uri), shown) << uri;
}

}  // namespace
}  // namespace vrix
