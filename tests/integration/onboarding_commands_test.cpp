// The tutorial revision in the settings file and the permission answers, as the onboarding pages ask.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "audio/fake_audio_input.hpp"
#include "base/json.hpp"
#include "test_app.hpp"

namespace vrix {
namespace {

namespace fs = std::filesystem;
using platform::audio::FakeAudioInput;
using platform::audio::FakeAudioScript;

fs::path settings_file(const fs::path& root) { return root / "data" / "app.vrix.desktop" / "vrix-settings.json"; }

// An app started on a settings file holding `text`.
test::TestAppOptions on_settings(const std::string& text) {
  test::TestAppOptions o;
  o.root = test::make_temp_root();
  fs::create_directories(settings_file(o.root).parent_path());
  std::ofstream(settings_file(o.root), std::ios::binary) << text;
  return o;
}

json::Value stored(const fs::path& root) {
  std::ifstream in(settings_file(root), std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return json::Value::parse(s.str());
}

std::string ok_text(test::TestApp& t, const std::string& command) {
  auto a = t.invoke(command);
  EXPECT_TRUE(a.ok) << command << ": " << a.value.text;
  return a.value.text;
}

TEST(OnboardingCommands, TutorialStatusFollowsTheStoredRevisionAndTheSeenFlag) {
  struct Case {
    const char* file;
    const char* status;
  };
  const Case cases[] = {
      {"", R"({"required":true,"firstRun":true})"},
      {R"({"settings":{"hasSeenTutorial":true}})", R"({"required":true,"firstRun":false})"},
      {R"({"settings":{"hasSeenTutorial":"yes"}})", R"({"required":true,"firstRun":true})"},
      {R"({"completedTutorialRevision":"1"})", R"({"required":true,"firstRun":true})"},
      {R"({"completedTutorialRevision":-1})", R"({"required":true,"firstRun":true})"},
      {R"({"completedTutorialRevision":1.0})", R"({"required":true,"firstRun":true})"},
      {R"({"completedTutorialRevision":0,"settings":{"hasSeenTutorial":true}})", R"({"required":true,"firstRun":false})"},
      {R"({"completedTutorialRevision":1,"settings":{"hasSeenTutorial":false}})", R"({"required":false,"firstRun":false})"},
      {R"({"completedTutorialRevision":3})", R"({"required":false,"firstRun":false})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    test::TestApp t(*c.file ? on_settings(c.file) : test::TestAppOptions{});
    EXPECT_EQ(ok_text(t, "get_tutorial_status"), c.status);
  }
}

TEST(OnboardingCommands, CompletingWritesAtLeastTheCurrentRevisionAndKeepsTheOtherKeys) {
  struct Case {
    const char* file;
    std::int64_t after;
  };
  const Case cases[] = {{R"({"settings":{"hasSeenTutorial":false}})", 1},
                        {R"({"completedTutorialRevision":"1"})", 1},
                        {R"({"completedTutorialRevision":3})", 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    auto options = on_settings(c.file);
    auto root = options.root;
    test::TestApp t(std::move(options));
    EXPECT_EQ(ok_text(t, "complete_tutorial"), "null");
    auto file = stored(root);
    EXPECT_EQ(file["completedTutorialRevision"], json::Value(c.after));
    EXPECT_TRUE(json::is_integer(file["completedTutorialRevision"]));
    auto before = json::Value::parse(c.file);
    if (before.contains("settings")) {
      EXPECT_EQ(file["settings"], before["settings"]);
    }
    EXPECT_EQ(ok_text(t, "get_tutorial_status"), R"({"required":false,"firstRun":false})");
  }
}

TEST(OnboardingCommands, RestartMakesTheTutorialRequiredAgainAcrossARestart) {
  auto root = test::make_temp_root();
  {
    test::TestAppOptions o;
    o.root = root;
    test::TestApp t(std::move(o));
    ok_text(t, "complete_tutorial");
    EXPECT_EQ(ok_text(t, "restart_tutorial"), "null");
    EXPECT_EQ(stored(root)["completedTutorialRevision"], json::Value(0));
  }
  test::TestAppOptions o;
  o.root = root;
  test::TestApp t(std::move(o));
  EXPECT_EQ(ok_text(t, "get_tutorial_status"), R"({"required":true,"firstRun":true})");
}

TEST(OnboardingCommands, OnLinuxScreenAndAccessibilityAreGrantedAndTheMicrophoneNeedsADefaultDevice) {
  struct Case {
    bool no_device;
    const char* microphone;
  };
  for (const auto& c : {Case{false, R"("granted")"}, Case{true, R"("not-determined")"}}) {
    test::TestAppOptions o;
    o.services = [&](shell::Application& app) {
      test::register_test_fakes(app);
      FakeAudioScript script;
      script.no_device = c.no_device;
      app.services().manage<platform::audio::AudioInput>(std::make_shared<FakeAudioInput>(script));
    };
    test::TestApp t(std::move(o));
    EXPECT_EQ(ok_text(t, "get_permissions_status"), R"({"screen":"granted","accessibility":"granted","platform":"linux"})");
    EXPECT_EQ(ok_text(t, "get_microphone_status"), c.microphone);
  }
  // Without any audio input service there is no microphone to count on.
  test::TestApp t;
  EXPECT_EQ(ok_text(t, "get_microphone_status"), R"("not-determined")");
}

}  // namespace
}  // namespace vrix
