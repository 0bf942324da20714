// The settings file through get_settings and save_settings, as the pages use them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <unistd.h>

#include "account/settings.hpp"
#include "plugins/settings_store.hpp"
#include "test_app.hpp"

namespace vrix {
namespace {

namespace fs = std::filesystem;

// Some tests compare this with the answer as raw text, so member order and the absence of spaces
// count. Others parse it first and compare values. The adjacent literals join into one JSON text.
constexpr const char* kDefaults =
    R"({"audioSource":"system","qualityMode":"balanced","alwaysOnTop":true,"autoDeleteDays":30,)"
    R"("enableNotifications":true,"hasSeenTutorial":false,"shortcuts":{"listen":"CommandOrControl+Shift+L",)"
    R"("answer":"CommandOrControl+Shift+I","panel":"CommandOrControl+Shift+P","notes":"CommandOrControl+Shift+N",)"
    R"("context":"CommandOrControl+Shift+V","hide":"CommandOrControl+Shift+H","opacity":"CommandOrControl+Shift+O",)"
    R"("opacityUp":"CommandOrControl+Shift+Up","opacityDown":"CommandOrControl+Shift+Down",)"
    R"("cursorPrivate":""}})";

fs::path settings_file(const fs::path& root) { return root / "data" / "app.vrix.desktop" / "vrix-settings.json"; }

// Binary mode keeps the bytes exact for the before-and-after comparisons. A file that can't be
// opened reads as an empty string rather than an error, so a test that cares whether it exists has
// to ask separately.
std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The parent folders come first because an ofstream doesn't create them. The stream is a
// temporary, so it is flushed and closed before this returns and an app started next sees the full
// text.
void write(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// The app started on a settings file holding `text` ("" for no file).
fs::path root_with_settings_file(const std::string& text) {
  auto root = test::make_temp_root();
  if (!text.empty()) write(settings_file(root), text);
  return root;
}

TEST(Settings, WithoutAFileTheDefaultsAreAnsweredInDeclaredOrderAndNothingIsWritten) {
  test::TestApp t;
  auto a = t.invoke("get_settings");
  ASSERT_TRUE(a.ok) << a.value.text;
  EXPECT_EQ(a.value.text, kDefaults);
  EXPECT_FALSE(fs::exists(settings_file(t.root())));
}

TEST(Settings, SaveStoresTheWholeRecordWithDefaultsFilledIn) {
  test::TestApp t;
  // Sets two fields that the second save leaves out. If saving merged into the stored record,
  // autoDeleteDays would stay 7 below instead of going back to 30.
  ASSERT_TRUE(t.invoke("save_settings", R"({"settings":{"autoDeleteDays":7,"hasSeenTutorial":true}})").ok);
  auto a = t.invoke("save_settings", R"({"settings":{"audioSource":"mic","notAField":1}})");
  ASSERT_TRUE(a.ok) << a.value.text;
  EXPECT_EQ(a.value.text, "null");

  // Nothing of the earlier save is kept, and the unknown member is dropped.
  auto expected = json::Value::parse(kDefaults);
  // The expected record is the defaults with one override, so it holds autoDeleteDays 30 and
  // hasSeenTutorial false, not the 7 and true of the first save.
  expected["audioSource"] = "mic";
  auto stored = json::Value::parse(read(settings_file(t.root())));
  // Comparing the whole document also proves that "notAField" reached neither the record nor the
  // top level.
  EXPECT_EQ(stored, (json::Value{{"settings", expected}}));
  auto got = t.invoke("get_settings");
  EXPECT_EQ(json::Value::parse(got.value.text), expected);
  // rfind with position 0 is a starts-with test. It looks at the text, to pin the member order of
  // a saved record as well as its values.
  EXPECT_EQ(got.value.text.rfind(R"({"audioSource":"mic","qualityMode":"balanced",)", 0), 0u) << got.value.text;
}

TEST(Settings, ABadRecordFailsWithTheArgumentErrorAndLeavesTheFileAsItWas) {
  test::TestApp t;
  // A good save comes first so that there is real content to protect. Without it, the unchanged
  // check would compare two reads of a missing file.
  ASSERT_TRUE(t.invoke("save_settings", R"({"settings":{"audioSource":"mic"}})").ok);
  const std::string before = read(settings_file(t.root()));
  // 30.0 and 3e1 equal 30 but aren't written as integers, and 4294967296 is 2^32, one more than 32
  // unsigned bits hold. The record has seven fields and the shortcuts ten, so the arrays of eight
  // and eleven are one element too long. The rest are repeated members, nulls and wrong types.
  const char* cases[] = {
      R"({"settings":{"autoDeleteDays":30.0}})",
      R"({"settings":{"autoDeleteDays":3e1}})",
      R"({"settings":{"autoDeleteDays":-1}})",
      R"({"settings":{"autoDeleteDays":4294967296}})",
      R"({"settings":{"audioSource":"mic","audioSource":"system"}})",
      R"({"settings":{"shortcuts":{"hide":"A","hide":"B"}}})",
      R"({"settings":["mic","balanced",true,30,true,false,{},"extra"]})",
      R"({"settings":{"shortcuts":["a","b","c","d","e","f","g","h","i","j","k"]}})",
      R"({"settings":{"qualityMode":null}})",
      R"({"settings":{"alwaysOnTop":"true"}})",
      R"({"settings":{"shortcuts":{"listen":null}}})",
      R"({"settings":"mic"})",
      R"({"settings":42})",
  };
  for (const char* args : cases) {
    auto a = t.invoke("save_settings", args);
    ASSERT_FALSE(a.ok) << args;
    // Just the fixed start of the message is checked, and the reason that follows it may differ
    // from case to case.
    EXPECT_EQ(test::answer_error(a).rfind("invalid args `settings` for command `save_settings`: ", 0), 0u)
        << args << " → " << a.value.text;
    EXPECT_EQ(read(settings_file(t.root())), before) << args;
  }
  // The value in memory has to survive the refused saves too: "mic" is neither the default nor the
  // "system" that one of the cases carries.
  EXPECT_EQ(json::Value::parse(t.invoke("get_settings").value.text)["audioSource"], "mic");
}

TEST(Settings, TheLargestDayCountAndTheArrayFormAreAccepted) {
  test::TestApp t;
  // An array fills the fields in declared order and may stop early. Four elements reach
  // autoDeleteDays, and enableNotifications, the fifth, keeps its default of true.
  ASSERT_TRUE(t.invoke("save_settings", R"({"settings":["mic","max",false,4294967295]})").ok);
  auto got = json::Value::parse(t.invoke("get_settings").value.text);
  EXPECT_EQ(got["audioSource"], "mic");
  EXPECT_EQ(got["qualityMode"], "max");
  EXPECT_EQ(got["alwaysOnTop"], false);
  // This is 2^32 − 1, the top of the accepted range; the bad-record test refuses the next number
  // up.
  EXPECT_EQ(got["autoDeleteDays"], 4294967295u);
  EXPECT_EQ(got["enableNotifications"], true);
}

TEST(Settings, StoredEntriesLoadStrictlyOrAsDefaults) {
  struct Case {
    const char* file;
    const char* audio_source;  // what get_settings then answers
  };
  // One bad member discards the whole record: a null shortcut turns a stored "mic" back into
  // "system". Names are case-sensitive, so "AudioSource" is an unknown member that is ignored, not
  // a repeat. A true repeat is refused even when both values agree. A short array is accepted, one
  // with eight elements isn't.
  const Case cases[] = {
      {R"({"settings":["mic"]})", "mic"},
      {R"({"settings":{"audioSource":"mic","AudioSource":"system"}})", "mic"},
      {R"({"settings":{"AUDIOSOURCE":"mic"}})", "system"},
      {R"({"settings":["mic","balanced",true,30,true,false,{},"extra"]})", "system"},
      {R"({"settings":{"audioSource":"mic","shortcuts":{"listen":null}}})", "system"},
      {R"({"settings":{"audioSource":"mic","audioSource":"mic"}})", "system"},
      {R"({"settings":{"audioSource":"mic","autoDeleteDays":30.5}})", "system"},
      {R"({"settings":"mic"})", "system"},
      {R"({"settings":7})", "system"},
      {R"({"settings":null})", "system"},
      {R"({"macDockAppearance":{"visible":false}})", "system"},
  };
  for (const auto& c : cases) {
    auto root = root_with_settings_file(c.file);
    test::TestApp t(test::TestAppOptions{.root = root});
    auto a = t.invoke("get_settings");
    ASSERT_TRUE(a.ok) << c.file;
    auto got = json::Value::parse(a.value.text);
    EXPECT_EQ(got["audioSource"], c.audio_source) << c.file;
    // "system" alone could also come from a half-loaded record, so here the full text has to match
    // the defaults.
    if (std::string(c.audio_source) == "system") {
      EXPECT_EQ(a.value.text, kDefaults) << c.file;
    }
    // Loading never writes.
    EXPECT_EQ(read(settings_file(root)), c.file);
  }
}

TEST(Settings, OtherKeysOfTheFileSurviveASave) {
  // The seeded file has no "settings" entry, so the save must add one beside the two foreign keys
  // instead of rewriting the file from the record alone.
  auto root = root_with_settings_file(R"({"completedTutorialRevision":3,"macDockAppearance":{"visible":false}})");
  test::TestApp t(test::TestAppOptions{.root = root});
  ASSERT_TRUE(t.invoke("save_settings", R"({"settings":{}})").ok);
  auto stored = json::Value::parse(read(settings_file(root)));
  EXPECT_EQ(stored["completedTutorialRevision"], 3);
  EXPECT_EQ(stored["macDockAppearance"], (json::Value{{"visible", false}}));
  EXPECT_EQ(stored["settings"], json::Value::parse(kDefaults));
}

TEST(Settings, ACorruptFileLoadsAsDefaultsAndIsKeptAsABackupWhenNextSaved) {
  // Three kinds of damage: an object cut off before its closing braces, valid JSON whose top level
  // is an array, and bytes that aren't JSON at all.
  for (const char* corrupt : {"{\"settings\": {\"audioSource\": \"mic\"", "[1,2,3]", "\xff\xfe garbage"}) {
    auto root = root_with_settings_file(corrupt);
    test::TestApp t(test::TestAppOptions{.root = root});
    EXPECT_EQ(t.invoke("get_settings").value.text, kDefaults) << corrupt;
    // Loading leaves the damaged bytes in place; the backup is checked after the first save.
    EXPECT_EQ(read(settings_file(root)), corrupt);
    ASSERT_TRUE(t.invoke("save_settings", R"({"settings":{"audioSource":"mic"}})").ok);
    fs::path backup = settings_file(root);
    // += extends the file name to "vrix-settings.json.bak", where /= would have added a path
    // component.
    backup += ".bak";
    EXPECT_EQ(read(backup), corrupt);
    EXPECT_EQ(json::Value::parse(read(settings_file(root)))["settings"]["audioSource"], "mic");
    // Only the damaged original is kept aside; later saves leave the backup alone.
    ASSERT_TRUE(t.invoke("save_settings", R"({"settings":{"audioSource":"system"}})").ok);
    EXPECT_EQ(read(backup), corrupt);
    fs::path second = backup;
    second += ".1";
    EXPECT_FALSE(fs::exists(second));
  }
}

TEST(Settings, AnUnwritableFileFailsTheSaveWithItsTextAndTheStoreKeepsWhatWasSaved) {
  test::TestApp t;
  ASSERT_TRUE(t.invoke("save_settings", R"({"settings":{"qualityMode":"fast"}})").ok);
  // A directory where the file should be: the rename over it fails.
  fs::remove(settings_file(t.root()));
  // The child folder keeps the directory from being empty, so it can't be cleared away by a plain
  // remove either.
  fs::create_directories(settings_file(t.root()) / "inside");
  auto a = t.invoke("save_settings", R"({"settings":{"audioSource":"mic"}})");
  ASSERT_FALSE(a.ok);
  EXPECT_NE(test::answer_error(a).find("vrix-settings.json"), std::string::npos) << a.value.text;
  // Not the unsaved values: the record of the last save that succeeded.
  auto now = json::Value::parse(t.invoke("get_settings").value.text);
  // The first save set just qualityMode, so its record is "system" and "fast". Had the failed save
  // reached memory, this would be "mic" and "balanced".
  EXPECT_EQ(now["audioSource"], "system");
  EXPECT_EQ(now["qualityMode"], "fast");
}

TEST(Settings, LeftoversOfAKilledSaveAreRemovedAndAnUnreadableFileIsSaidToBeSo) {
  auto root = root_with_settings_file(R"({"settings":{"audioSource":"mic"}})");
  auto dir = settings_file(root).parent_path();
  // A process id that is surely gone, and one that is alive (this test's own parent).
  write(dir / "vrix-settings.json.tmp-999999999", "{\"half");
  // The parent outlives this check in a normal run, so its temporary file stands for a save still
  // in progress and must be left alone. The other id, 999999999, is above the highest process id
  // Linux hands out.
  const auto alive = dir / ("vrix-settings.json.tmp-" + std::to_string(::getppid()));
  write(alive, "{}");
  write(dir / "vrix-settings.json.tmp-notanumber", "x");
  {
    test::TestApp t(test::TestAppOptions{.root = root});
    // The half-written leftover doesn't replace the real file's content.
    EXPECT_EQ(json::Value::parse(t.invoke("get_settings").value.text)["audioSource"], "mic");
    EXPECT_FALSE(fs::exists(dir / "vrix-settings.json.tmp-999999999"));
    EXPECT_TRUE(fs::exists(alive));
    EXPECT_TRUE(fs::exists(dir / "vrix-settings.json.tmp-notanumber"));
  }
  // A file that cannot be read (a folder stands in its place: unreadable even for root).
  auto unreadable = test::make_temp_root();
  fs::create_directories(settings_file(unreadable));
  test::TestApp t(test::TestAppOptions{.root = unreadable});
  EXPECT_EQ(t.invoke("get_settings").value.text, kDefaults);
  const auto log = read(unreadable / "state" / "app.vrix.desktop" / "logs" / "Vrix.log");
  EXPECT_NE(log.find("is unreadable (Is a directory); starting with an empty store"), std::string::npos) << log;
  // An unreadable file must not be reported as a damaged one: the two causes have separate log
  // texts.
  EXPECT_EQ(log.find("is not a JSON object"), std::string::npos);
}

TEST(Settings, OpeningTheSameFileGivesTheSameStore) {
  test::TestApp t;
  auto a = account::settings_store(t.app());
  auto b = account::settings_store(t.app());
  ASSERT_TRUE(a && b);
  // Compares addresses, not contents: two separate stores on one file could overwrite each other's
  // changes.
  EXPECT_EQ(a->get(), b->get());
}

TEST(SettingsStore, AChangeIsSavedAfterTheQuietPeriodAndNotBefore) {
  // The store's work runs on this thread only, when the test runs it: nothing can be saved between
  // two steps of the test, however slow the machine.
  auto root = test::make_temp_root();
  // Declared before the store that uses its executor, so it is destroyed after it.
  asio::io_context io;
  auto path = root / "store.json";
  constexpr auto kQuiet = std::chrono::milliseconds(500);
  auto store = plugins::Store::load(path, kQuiet, io.get_executor());
  store->set("a", 1);
  io.poll();  // the save is due a quiet period from now
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // spacing, not an assertion
  store->set("a", 2);  // restarts the delay
  const auto last_change = std::chrono::steady_clock::now();
  EXPECT_FALSE(fs::exists(path));
  io.poll();
  // run_one_for returns after one handler, and that may be one that saves nothing, such as a
  // cancelled wait, hence the loop. It returns 0 when ten seconds pass without a handler or no
  // work is left, so a save that fails to come ends the test instead of hanging it.
  while (!fs::exists(path) && io.run_one_for(std::chrono::seconds(10)) > 0) {
  }
  ASSERT_TRUE(fs::exists(path));
  // Never sooner than a whole quiet period after the last change (a first delay left running would
  // have saved 50 ms sooner).
  EXPECT_GE(std::chrono::steady_clock::now() - last_change, kQuiet);
  // Both changes end up in one save that holds the later value.
  EXPECT_EQ(json::Value::parse(read(path)), (json::Value{{"a", 2}}));
}

}  // namespace
}  // namespace vrix
