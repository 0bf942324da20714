// check_for_update and install_update against the stand-in release files, and the update window.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include <fstream>
#include <map>

#include "account_harness.hpp"
#include "base/log.hpp"
#include "headless/headless_desktop.hpp"
#include "server.hpp"
#include "test_app.hpp"
#include "update_archive.hpp"
#include "update_routes.hpp"
#include "updater/install.hpp"
#include "updater/manifest.hpp"
#include "updater/minisign_signer.hpp"

namespace vrix {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

using test::folder_tree;

class UpdateCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    // The routes answer from the shared release object, so a later publish() changes what the
    // server hands out without installing routes again.
    standin::install_update_routes(server, release);
    // The process id and the test's name keep test processes that run side by side out of each
    // other's folders.
    root = fs::temp_directory_path() / ("vrix-update-test-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    // The program folder sits one level below `root`, so whatever an install leaves beside it
    // shows up in a listing of `root`.
    location = updater::InstallLocation{root / "vrix", "vrix"};
    fs::create_directories(location.program_dir / "resources");
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // permissions are set and the snapshot is taken.
    std::ofstream(location.program_dir / "vrix") << "program 1.3.4";
    fs::permissions(location.program_dir / "vrix", fs::perms::owner_all);
    std::ofstream(location.program_dir / "resources" / "version.txt") << "1.3.4";
    // Taken last, once the program folder is complete: later comparisons use this as the untouched
    // state.
    installed_before = folder_tree(location.program_dir);
    // The starting release has the running version, so no update is on offer until a test
    // publishes a newer one.
    publish("1.3.4", std::nullopt, "unused");
  }

  void TearDown() override {
    // The application goes first, so that it is no longer running when its log sink and its folder
    // are taken away.
    app.reset();
    log::set_sink(nullptr);
    fs::remove_all(root);
  }

  void start(std::optional<std::string> pubkey = std::nullopt) {
    test::TestAppOptions o;
    // Whether an argument was given decides, not whether it is empty: start("") configures an
    // empty key, while start() takes the fixture's own.
    std::string setting = pubkey ? *pubkey : keys.public_key_setting();
    std::string endpoint = server.base_url() + standin::kManifestPath;
    o.config = [setting, endpoint](shell::GeneratedConfig& c) {
      c.updater.endpoints = {endpoint};
      c.updater.pubkey = setting;
    };
    // Copied into a local so that the callback owns its value, as the one above owns its strings,
    // and refers to nothing that ends with this call.
    auto where = location;
    o.platform = [where](platform::Platform& p, shell::Application&) {
      p.install_location = std::make_shared<updater::InstallLocation>(where);
    };
    app = std::make_unique<test::TestApp>(std::move(o));
    // Installed after the application is built, so lines logged during its construction are not in
    // `log_lines`.
    log::set_sink(log_lines);
  }

  void publish(std::string version, std::optional<std::string> notes, std::string archive,
               std::optional<std::string> signature = std::nullopt) {
    // Signs the archive as published unless the test brings its own signature, which is how the
    // tests get past the download and fail at verification. It has to happen before the next line
    // moves the archive away.
    std::string sig = signature ? *signature : keys.sign(archive, "file:vrix-update.tar.gz");
    release->set({std::move(version), std::move(notes), updater::current_platform_key(), std::move(archive), sig});
  }

  // Gives name and payload as one string in the order of the events, for example `update:progress
  // {"percent":33}`, and leaves out events of other parts of the application.
  std::vector<std::string> update_events() const {
    std::vector<std::string> out;
    for (const auto& e : app->events().events())
      if (e.name.starts_with("update:")) out.push_back(e.name + " " + e.payload.text);
    return out;
  }

  std::string install_error() { return test::answer_error(app->invoke("install_update")); }

  void expect_installed_untouched() {
    EXPECT_EQ(folder_tree(location.program_dir), installed_before);
    std::vector<std::string> beside;
    // Lists only the names directly inside `root`; the contents of the program folder were
    // compared above.
    for (auto& e : fs::directory_iterator(root)) beside.push_back(e.path().filename().string());
    EXPECT_THAT(beside, ElementsAre("vrix")) << "no staging folder may be left behind";
    EXPECT_FALSE(app->app().restart_requested());
  }

  standin::Server server;
  std::shared_ptr<standin::UpdateRelease> release = std::make_shared<standin::UpdateRelease>();
  updater::KeyPair keys = updater::generate_key_pair();
  fs::path root;
  updater::InstallLocation location;
  std::map<std::string, std::string> installed_before;
  std::shared_ptr<test::CapturedLog> log_lines = std::make_shared<test::CapturedLog>();
  // Null until start(). As the last member it is destroyed first, so even without the reset in
  // TearDown it would be gone before the server it talks to.
  std::unique_ptr<test::TestApp> app;
};

// `length` is announced as given and not compared with the parts. A caller can promise more bytes
// than it sends, or pass nullopt to announce no length.
standin::Reply pieces(std::vector<std::string> parts, std::optional<std::size_t> length) {
  standin::Reply r;
  for (auto& p : parts) r.chunks.push_back(standin::Chunk{250ms, std::move(p)});  // far enough apart to arrive as separate pieces
  r.content_length = length;
  return r;
}

TEST_F(UpdateCommands, CheckAnswersNotAvailableForTheSameOrAnOlderVersion) {
  start();
  // A pre-release ranks below its release, so 1.3.4-rc.9 is older than the running 1.3.4. In
  // 1.2.10 the 2 against the 3 decides before the 10 is looked at.
  for (const char* version : {"1.3.4", "1.3.4-rc.9", "1.2.10", "0.9.0"}) {
    SCOPED_TRACE(version);
    publish(version, "notes", "unused");
    auto a = app->invoke("check_for_update");
    ASSERT_TRUE(a.ok) << a.value.text;
    EXPECT_EQ(a.value.text, R"({"available":false,"version":null,"body":null})");
  }
  EXPECT_EQ(install_error(), "No update available");
  EXPECT_TRUE(update_events().empty());
  expect_installed_untouched();
}

TEST_F(UpdateCommands, CheckAnswersTheNewerVersionWithItsNotesAndLogsThem) {
  start();
  // The parts are compared as numbers: 10 is more than 3, so 1.10.0 is newer than 1.3.4, although
  // it would sort before it as text.
  publish("1.10.0", std::nullopt, "unused");
  auto a = app->invoke("check_for_update");
  ASSERT_TRUE(a.ok) << a.value.text;
  EXPECT_EQ(a.value.text, R"({"available":true,"version":"1.10.0","body":null})");

  publish("1.4.0", "Faster \"answers\"", "unused");
  a = app->invoke("check_for_update");
  ASSERT_TRUE(a.ok) << a.value.text;
  EXPECT_EQ(a.value.text, R"({"available":true,"version":"1.4.0","body":"Faster \"answers\""})");

  std::vector<std::string> checks;
  // Cuts off whatever precedes the tag, so that the comparison covers tag, level and message only.
  for (auto& line : log_lines->containing("check_for_update")) checks.push_back(line.substr(line.find("[app_lib]")));
  EXPECT_THAT(checks, ElementsAre(
                          "[app_lib][INFO] 🩺 check_for_update: raw update.version=1.10.0 current_version=1.3.4 body=None",
                          "[app_lib][INFO] 🩺 check_for_update: raw update.version=1.4.0 current_version=1.3.4 "
                          "body=Some(\"Faster \\\"answers\\\"\")"));
}

TEST_F(UpdateCommands, BadManifestsAndSettingsFailBothCommandsClearly) {
  struct Case {
    const char* what;
    standin::Reply manifest;
    const char* error;
  };
  auto with_version = [](const char* v) {
    // Doubled braces are literal ones to fmt, so "1.4" gives {"version": "1.4", "platforms": {}}.
    return standin::Reply::json(200, fmt::format(R"({{"version": "{}", "platforms": {{}}}})", v));
  };
  // The two version cases share an empty platform list but fail at different points: "1.4" lacks
  // its third number and is refused as a version, while 2.0.0 is well formed and newer and fails
  // for want of a download. That text is matched only up to "linux-", because the rest depends on
  // the machine the test runs on.
  const Case cases[] = {
      {"not JSON", standin::Reply::json(200, "<html>"), "the release manifest is not valid JSON"},
      {"bad version", with_version("1.4"), "the release manifest has an invalid version \"1.4\""},
      {"no build for this platform", with_version("2.0.0"), "the release 2.0.0 has no download for linux-"},
      {"server error", standin::Reply::json(503, "{}"), "Release manifest request failed with status: 503 Service Unavailable"},
  };
  start();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // This reply stays in place until the next round replaces it, so both commands below see the
    // same manifest.
    server.reply("GET", standin::kManifestPath, c.manifest);
    EXPECT_THAT(test::answer_error(app->invoke("check_for_update")), HasSubstr(c.error));
    EXPECT_THAT(install_error(), HasSubstr(c.error));
  }
  EXPECT_TRUE(update_events().empty());
  expect_installed_untouched();
}

TEST_F(UpdateCommands, MissingPublicKeyFailsBothCommands) {
  start("");
  // The published release is still the running version, yet the answer is not "not available": a
  // missing key is reported ahead of the version comparison's result.
  EXPECT_EQ(test::answer_error(app->invoke("check_for_update")), "the updater public key is not configured");
  EXPECT_EQ(install_error(), "the updater public key is not configured");
}

TEST_F(UpdateCommands, ProgressFollowsTheContentLengthThenReadyThenTheSignatureFails) {
  start();
  std::string body(1000, 'a');
  // The signature is well formed and made with the right key, but over other bytes. The download
  // therefore runs to its end and only the verification fails.
  publish("1.4.0", std::nullopt, body, keys.sign(std::string_view("another file"), "file:other"));
  server.reply("GET", standin::kArchivePath, pieces({body.substr(0, 333), body.substr(333, 333), body.substr(666)}, 1000));
  EXPECT_THAT(install_error(), HasSubstr("the update signature does not verify"));
  // The pieces hold 333, 333 and 334 bytes, so 333, 666 and 1000 of 1000 have arrived after each.
  // The percentage is rounded down, 66.6 giving 66. The ready event follows the last byte and
  // comes before the signature check, so it is sent even though this install fails.
  EXPECT_THAT(update_events(), ElementsAre("update:progress {\"percent\":33}", "update:progress {\"percent\":66}",
                                           "update:progress {\"percent\":100}", "update:ready null"));
  expect_installed_untouched();
}

TEST_F(UpdateCommands, ProgressIsZeroWithoutALength) {
  start();
  std::string archive = test::make_tar(test::program_entries("1.4.0"));
  // A signature that does not match keeps this otherwise complete archive from being installed,
  // which would end the application before the events are compared.
  publish("1.4.0", std::nullopt, archive, keys.sign(std::string_view("x"), "x"));
  // Integer division; the last piece runs to the end of the archive and so takes the remainder.
  auto third = archive.size() / 3;
  server.reply("GET", standin::kArchivePath,
               pieces({archive.substr(0, third), archive.substr(third, third), archive.substr(2 * third)}, std::nullopt));
  EXPECT_THAT(install_error(), HasSubstr("does not verify"));
  EXPECT_THAT(update_events(), ElementsAre("update:progress {\"percent\":0}", "update:progress {\"percent\":0}",
                                           "update:progress {\"percent\":0}", "update:ready null"));
  expect_installed_untouched();
}

TEST_F(UpdateCommands, DownloadFailuresComeBeforeReady) {
  start();
  publish("1.4.0", std::nullopt, test::make_tar(test::program_entries("1.4.0")));

  server.reply("GET", standin::kArchivePath, standin::Reply::json(404, "{}"));
  EXPECT_EQ(install_error(), "Download request failed with status: 404 Not Found");
  // The status is checked before the body is read, so a refused download reports no progress at
  // all.
  EXPECT_TRUE(update_events().empty());

  // The signature is fetched first, so a missing one costs no download.
  server.queue("GET", standin::kSignaturePath, standin::Reply::json(404, "{}"));
  // Forgets the archive request of the install above, which would otherwise be found by the check
  // below. The 404 was queued for a single use, so the install after this one gets the real
  // signature again.
  server.clear_requests();
  EXPECT_EQ(install_error(), "Signature request failed with status: 404 Not Found");
  EXPECT_TRUE(server.requests_to(standin::kArchivePath).empty());
  EXPECT_TRUE(update_events().empty());

  // The server announces 1000 bytes and hangs up after 500.
  server.reply("GET", standin::kArchivePath, pieces({std::string(500, 'a')}, 1000));
  EXPECT_THAT(install_error(), HasSubstr("error reading response body"));
  // 500 of the announced 1000 bytes make 50 percent. The ready event is missing because the
  // download never completed.
  EXPECT_THAT(update_events(), ElementsAre("update:progress {\"percent\":50}"));
  expect_installed_untouched();
}

TEST_F(UpdateCommands, SignedButHostileOrIncompleteArchivesAreRefusedAfterReady) {
  struct Case {
    const char* what;
    std::vector<test::TarEntry> entries;
    const char* error;
  };
  // Adds one bad entry to a release that is otherwise complete, so that the refusal can only come
  // from that entry.
  auto with = [](test::TarEntry extra) {
    auto e = test::program_entries("1.4.0");
    e.push_back(std::move(extra));
    return e;
  };
  const Case cases[] = {
      {"dot-dot entry", with(test::tar_file("../escaped", "x")), "would land outside the program folder"},
      {"link out", with(test::tar_symlink("etc", "/etc")), "symbolic link pointing outside"},
      {"no program", {test::tar_file("readme", "x")}, "holds no program file \"vrix\""},
  };
  start();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each round has to start with no events, or the ready event of the round before could satisfy
    // the check below.
    app->events().clear();
    // Without a signature argument publish() signs this very archive, so verification succeeds and
    // the refusal comes from the archive's contents.
    publish("1.4.0", std::nullopt, test::make_tar(c.entries));
    EXPECT_THAT(install_error(), HasSubstr(c.error));
    auto events = update_events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), "update:ready null");
    expect_installed_untouched();
  }
}

TEST_F(UpdateCommands, GoodArchiveReplacesTheProgramFolderAndRestarts) {
  start();
  publish("1.4.0", "New", test::make_tar(test::program_entries("1.4.0")));
  // Sent without waiting for the answer, because a successful install ends the application; the
  // test waits for the exit instead.
  auto answer = app->invoke_async("install_update");
  ASSERT_EQ(app->wait_exit(), 0);
  EXPECT_TRUE(app->app().restart_requested());
  // The restart leaves through the normal exit path, run events included.
  std::vector<shell::RunEventKind> kinds;
  for (const auto& e : app->run_events()) kinds.push_back(e.kind);
  EXPECT_THAT(kinds, ElementsAre(shell::RunEventKind::ready, shell::RunEventKind::exit_requested,
                                 shell::RunEventKind::exit));
  auto events = update_events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back(), "update:ready null");
  auto now = folder_tree(location.program_dir);
  EXPECT_EQ(now.at("resources/version.txt"), "1.4.0");
  EXPECT_THAT(now.at("vrix"), HasSubstr("1.4.0"));
  std::vector<std::string> beside;
  for (auto& e : fs::directory_iterator(root)) beside.push_back(e.path().filename().string());
  // A directory iterator gives its entries in no particular order, while ElementsAre compares by
  // position.
  std::sort(beside.begin(), beside.end());
  // The previous version waits beside it until the new one has started once.
  EXPECT_THAT(beside, ElementsAre(".vrix.previous", "vrix"));
  EXPECT_EQ(folder_tree(root / ".vrix.previous"), installed_before);
}

TEST_F(UpdateCommands, SecondInstallWhileOneRunsFails) {
  start();
  std::string body(1000, 'a');
  // The wrong signature makes the first install fail after its download. The program is not
  // replaced and the application stays up for the later calls.
  publish("1.4.0", std::nullopt, body, keys.sign(std::string_view("another file"), "x"));
  standin::Reply slow = pieces({body.substr(0, 500), body.substr(500)}, 1000);
  // Holds back the second half of the body, which keeps the first install busy while the second
  // one is tried.
  slow.chunks[1].delay = 500ms;
  server.reply("GET", standin::kArchivePath, slow);

  auto first = app->invoke_async("install_update");
  // Once the archive has been requested, the first install is certainly under way; without this
  // wait the second call could come first and be the one that runs.
  ASSERT_TRUE(server.wait_for_requests(standin::kArchivePath, 1));
  EXPECT_EQ(install_error(), "An update is already being installed");
  // A bounded wait, so that an install that hangs fails the test here instead of blocking it in
  // get().
  ASSERT_EQ(first.wait_for(10s), std::future_status::ready);
  EXPECT_THAT(test::answer_error(first.get()), HasSubstr("does not verify"));
  // Once the first has ended, an install may run again.
  EXPECT_THAT(install_error(), HasSubstr("does not verify"));
}

class UpdateWindow : public ::testing::Test {
 protected:
  test::TestApp app;
};

TEST_F(UpdateWindow, OpenBuildsItHiddenAndOnlyShowPutsItOnScreen) {
  // Showing before a window exists still answers null, and it does not create one.
  EXPECT_EQ(app.invoke("show_update_window").value.text, "null");
  EXPECT_EQ(app.window("update"), nullptr);

  ASSERT_TRUE(app.invoke("open_update_window").ok);
  auto w = app.window("update");
  ASSERT_NE(w, nullptr);
  auto o = w->options();
  EXPECT_EQ(o.url, "index.html");
  EXPECT_EQ(o.initial_script, "window.location.hash = '#/update';");
  EXPECT_EQ(o.title, "Update Available");
  EXPECT_EQ(o.width, 560);
  EXPECT_EQ(o.height, 680);
  EXPECT_FALSE(w->options().visible);
  EXPECT_EQ(o.min_size, (shell::LogicalSize{480, 560}));

  EXPECT_EQ(app.invoke("show_update_window").value.text, "null");
  EXPECT_TRUE(w->options().visible);
  EXPECT_TRUE(w->recorded_focus());

  // Opening it again reuses the window and brings it forward.
  ASSERT_TRUE(app.invoke("open_update_window").ok);
  EXPECT_EQ(app.window("update"), w);
  // Building the window records no operation. The first pair comes from show_update_window and the
  // second from opening it again.
  EXPECT_THAT(w->operations(), ElementsAre("show", "focus", "show", "focus"));
}

TEST_F(UpdateWindow, ProgramCloseKeepsRunningAndUserCloseQuitsWithZero) {
  ASSERT_TRUE(app.invoke("open_update_window").ok);
  EXPECT_EQ(app.invoke("close_update_window").value.text, "null");
  EXPECT_EQ(app.window("update"), nullptr);
  // wait_exit gives no value when its limit passes without an exit, so here the empty result is
  // the expected one.
  EXPECT_FALSE(app.wait_exit(100ms).has_value());

  // A new window after a program close still quits on a user close.
  ASSERT_TRUE(app.invoke("open_update_window").ok);
  auto w = app.window("update");
  ASSERT_NE(w, nullptr);
  // Stands for the user closing the window, as opposed to the close command above, and is raised
  // on the main thread.
  app.on_main([&] { w->simulate(shell::WindowEventKind::close_requested); });
  EXPECT_EQ(app.wait_exit(), 0);
}

TEST_F(UpdateWindow, WindowBuildFailureIsTheCommandsError) {
  // Set before the command runs; the failure's text comes back unchanged as the command's error.
  app.desktop().headless_windows().fail_creation("no display");
  EXPECT_EQ(test::answer_error(app.invoke("open_update_window")), "no display");
}

}  // namespace
}  // namespace vrix
