// The Dock preferences through the dispatcher on the headless desktop: the stored record and its
// reader, the update command with its icon files and rollbacks, the listening animation, and what
// the start-up applies. The journal of the headless desktop shows the activation policy and the
// icon in the order they were asked for.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "base/base64.hpp"
#include "base/image.hpp"
#include "capture/frame_pipeline.hpp"
#include "captured_log.hpp"
#include "desktop/dock_preferences.hpp"
#include "dispatcher.hpp"
#include "notch/screen_tops.hpp"
#include "opener/url_opener.hpp"
#include "sent_event.hpp"
#include "test_app.hpp"
#include "wait.hpp"

namespace vrix {
namespace {

namespace fs = std::filesystem;
using desktop::DockPreferences;
using test::answer_error;
using test::answer_value;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// Compared as text in several tests, so the order of the members and the lack of spaces matter as
// well as the values.
constexpr const char* kDefaults = R"({"visible":true,"iconPng":null,"iconStyle":"classic","animateListen":true})";

fs::path settings_file(const fs::path& root) { return root / "data" / "app.vrix.desktop" / "vrix-settings.json"; }

// A fresh root whose settings file holds `dock` (raw JSON text) under the Dock key.
fs::path root_with(const std::string& dock) {
  // The folder has to exist before the stream opens the file, or nothing would be written. `dock`
  // is pasted in unchecked, which lets rows store wrong types and repeated members.
  auto root = test::make_temp_root();
  fs::create_directories(settings_file(root).parent_path());
  std::ofstream(settings_file(root)) << R"({"macDockAppearance":)" << dock << "}";
  return root;
}

// A flat picture with every byte, alpha included, set to 200. The width is widened to size_t
// before the multiplication, so the byte count is not computed in 32 bits.
std::vector<std::uint8_t> png_of(std::uint32_t w, std::uint32_t h) {
  image::RgbaImage img{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4, 200)};
  return *image::encode_png(img);
}

// A JPEG file of a flat w x h picture.
std::vector<std::uint8_t> jpeg_file(std::uint32_t w, std::uint32_t h) {
  image::RgbaImage img{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4, 90)};
  return *capture::encode_jpeg(img);
}

std::string png_base64(std::uint32_t w, std::uint32_t h) { return base64::encode(png_of(w, h)); }

// Runs the program on its own root with animation frames one millisecond apart. The journal is
// cleared last, because start-up makes policy and icon requests of its own and the tests compare
// whole lists.
struct DockFixture : ::testing::Test {
  explicit DockFixture(fs::path root = test::make_temp_root()) : app(test::TestAppOptions{.root = std::move(root)}) {
    app.app().tuning().set(desktop::DockAnimationTiming{std::chrono::milliseconds(1)});
    log::set_sink(captured);
    journal().clear();
  }
  // Stops the animation first, since a test may end while it is still listening; otherwise frames
  // would go on being posted while the program is taken down.
  ~DockFixture() override {
    (void)app.invoke("set_dock_listening", R"({"active":false})");
    log::set_sink(nullptr);
  }
  headless::Journal& journal() { return app.desktop().journal(); }
  std::vector<std::string> app_requests() { return journal().starting_with("app "); }
  shell::ActivationPolicy policy() { return app.desktop().activation_policy(); }
  // Reads the file itself and not the program's memory, so it shows what was really saved. A
  // missing file, text that does not parse, a value that is no object and an absent key all come
  // back as null.
  json::Value stored() {
    std::ifstream in(settings_file(app.root()));
    std::stringstream s;
    s << in.rdbuf();
    auto v = json::Value::parse(s.str(), nullptr, false);
    return v.is_object() && v.contains("macDockAppearance") ? v["macDockAppearance"] : json::Value();
  }
  shell::CommandAnswer update(const std::string& args) { return app.invoke("update_dock_preferences", args); }
  // An empty closure on the main thread: once it has run, closures posted before it have run too,
  // and the journal can be checked.
  void flush() { app.on_main([] {}); }
  fs::path file(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    auto p = app.root() / name;
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return p;
  }
  std::string icon_of(std::span<const std::uint8_t> png) { return "app " + headless::icon_entry(png); }

  // Declared before `app`, so it is built earlier and destroyed later than the program that logs
  // into it.
  std::shared_ptr<test::CapturedLog> captured = std::make_shared<test::CapturedLog>();
  test::TestApp app;
};

// ---- the application requests of the window layer -------------------------------------------------

TEST(WindowLayerJournal, OrdersWindowOperationsApplicationRequestsAndEvents) {
  test::TestApp app;
  auto& desktop = app.desktop();
  desktop.journal().clear();
  // All five steps run in one closure, so no other work of the main thread can come between their
  // entries. A failed ASSERT leaves only the closure; the entry list below would then come out
  // short as well.
  app.on_main([&] {
    ASSERT_TRUE(app.app().window("main")->hide());
    ASSERT_TRUE(desktop.set_activation_policy(shell::ActivationPolicy::accessory));
    app.app().events().emit_to("main", test::SentEvent("ping", json::Value{{"n", 1}}));
    ASSERT_TRUE(desktop.set_application_icon(std::nullopt));
    ASSERT_TRUE(app.app().window("main")->show());
  });
  EXPECT_THAT(desktop.journal().entries(), ElementsAre("main hide", "app activation-policy accessory", R"(event main ping {"n":1})",
                                                       "app icon default", "main show"));
  EXPECT_EQ(desktop.activation_policy(), shell::ActivationPolicy::accessory);
}

TEST(WindowLayerJournal, ApplicationRequestsFailWithTheirTextAndChangeNothing) {
  test::TestApp app;
  auto& desktop = app.desktop();
  const std::vector<std::uint8_t> icon = png_of(2, 2);
  // A custom icon is set beforehand, so that the refused change to the default icon would be
  // visible if it took effect.
  app.on_main([&] { ASSERT_TRUE(desktop.set_application_icon(std::span<const std::uint8_t>(icon))); });
  desktop.journal().clear();
  // An injected failure stays in force until it is replaced by nullopt, which is done below before
  // the loop's own refusal is tested.
  desktop.inject_failure("activation_policy", "policy refused");
  desktop.inject_failure("application_icon", "icon refused");
  app.on_main([&] {
    EXPECT_EQ(desktop.set_activation_policy(shell::ActivationPolicy::accessory).error(), "policy refused");
    EXPECT_EQ(desktop.set_application_icon(std::nullopt).error(), "icon refused");
  });
  desktop.inject_failure("activation_policy", std::nullopt);
  desktop.inject_failure("application_icon", std::nullopt);
  desktop.loop().refuse_posts(true);
  // Called from the test's thread, so the request has to go through the loop, which refuses it
  // with its own text.
  EXPECT_EQ(desktop.set_activation_policy(shell::ActivationPolicy::accessory).error(), "the event loop does not take requests");
  desktop.loop().refuse_posts(false);
  // Refused requests leave no entry, whether the desktop or the loop turned them down.
  EXPECT_THAT(desktop.journal().entries(), IsEmpty());
  EXPECT_EQ(desktop.activation_policy(), shell::ActivationPolicy::regular);
  EXPECT_EQ(desktop.application_icon(), icon);
}

// ---- the stored record ---------------------------------------------------------------------------

struct StoredRow {
  // Becomes part of the test's name, so it must be unique and hold only letters, digits and
  // underscores.
  const char* name;
  const char* stored;  // nothing stored when null
  // Exactly one of `answer` and `error` is set; a null here sends the test down the error branch.
  const char* answer;  // the answer of get_dock_preferences, or
  const char* error;   // its error
  shell::ActivationPolicy policy;  // what apply_dock_policy then sets
};
// Found by the test framework when it prints a parameter, so a failure shows the row's name and
// not the raw bytes of the struct.
void PrintTo(const StoredRow& r, std::ostream* os) { *os << r.name; }

class StoredPreferences : public ::testing::TestWithParam<StoredRow> {};

// Puts one stored value before two users of the record: the command that answers it and the
// function that sets the policy from it.
TEST_P(StoredPreferences, AreReadAsTheReaderSays) {
  const auto& row = GetParam();
  test::TestApp app(test::TestAppOptions{.root = row.stored ? root_with(row.stored) : test::make_temp_root()});
  auto answer = app.invoke("get_dock_preferences");
  if (row.answer) {
    ASSERT_TRUE(answer.ok) << answer.value.text;
    EXPECT_EQ(answer.value.text, row.answer);
  } else {
    EXPECT_EQ(answer_error(answer), row.error);
  }
  // A record that cannot be read ends with the regular policy, as if nothing were stored. This
  // holds even for the repeated member, whose first value is false.
  app.on_main([&] { desktop::apply_dock_policy(app.app()); });
  EXPECT_EQ(app.desktop().activation_policy(), row.policy);
}

// An array is read by position as visible, iconPng, iconStyle, animateListen. So [false] sets only
// visible and leaves the other three at their defaults, [true,null,"night",false] sets all four,
// and a fifth element is an error. Unknown members of an object are skipped, but a repeated one is
// refused.
INSTANTIATE_TEST_SUITE_P(
    Rows, StoredPreferences,
    ::testing::Values(
        StoredRow{"nothing_stored", nullptr, kDefaults, nullptr, shell::ActivationPolicy::regular},
        StoredRow{"empty_object", "{}", kDefaults, nullptr, shell::ActivationPolicy::regular},
        StoredRow{"hidden_with_an_unknown_member", R"({"visible":false,"shape":"round"})",
                  R"({"visible":false,"iconPng":null,"iconStyle":"classic","animateListen":true})", nullptr,
                  shell::ActivationPolicy::accessory},
        StoredRow{"visible_is_a_string", R"({"visible":"x"})", nullptr, R"(invalid type: string "x", expected a boolean)",
                  shell::ActivationPolicy::regular},
        StoredRow{"array_of_one_false", "[false]",
                  R"({"visible":false,"iconPng":null,"iconStyle":"classic","animateListen":true})", nullptr,
                  shell::ActivationPolicy::accessory},
        StoredRow{"array_of_four", R"([true,null,"night",false])",
                  R"({"visible":true,"iconPng":null,"iconStyle":"night","animateListen":false})", nullptr,
                  shell::ActivationPolicy::regular},
        StoredRow{"array_of_five", "[true,null,\"classic\",true,1]", nullptr,
                  "invalid length 5, expected fewer elements in array", shell::ActivationPolicy::regular},
        StoredRow{"a_number", "7", nullptr, "invalid type: integer `7`, expected struct DockPreferences",
                  shell::ActivationPolicy::regular},
        StoredRow{"repeated_member", R"({"visible":false,"visible":true})", nullptr,
                  "duplicate field in struct DockPreferences", shell::ActivationPolicy::regular}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the update command --------------------------------------------------------------------------

struct Update : DockFixture {};

// With no member given, the update still runs in full: the current values are applied, policy
// before icon, and written to the file, which did not hold them before.
TEST_F(Update, AnEmptyUpdateStoresAndAnswersTheCurrentPreferences) {
  auto answer = update("{}");
  ASSERT_TRUE(answer.ok) << answer.value.text;
  EXPECT_EQ(answer.value.text, kDefaults);
  EXPECT_EQ(stored(), json::Value::parse(kDefaults));
  EXPECT_THAT(app_requests(), ElementsAre("app activation-policy regular", "app icon default"));
}

TEST_F(Update, HiddenTakesTheProgramOutOfTheTaskBarAtOnce) {
  auto answer = update(R"({"visible":false})");
  ASSERT_TRUE(answer.ok) << answer.value.text;
  EXPECT_EQ(answer_value(answer)["visible"], false);
  // Read straight after the answer without a flush: the policy has been set by the time the
  // command answers.
  EXPECT_EQ(policy(), shell::ActivationPolicy::accessory);
  EXPECT_EQ(stored()["visible"], false);
}

TEST_F(Update, AnUnknownStyleChangesNothingEvenBesideValidMembers) {
  // Style names are case-sensitive. The name is checked before anything is applied or saved, so
  // the valid visible:false beside it is neither sent nor stored.
  EXPECT_EQ(answer_error(update(R"({"iconStyle":"Night","visible":false})")), "Unknown icon style: Night");
  EXPECT_TRUE(stored().is_null());
  EXPECT_THAT(app_requests(), IsEmpty());
}

// These fail while the arguments are decoded, unlike an unknown style, which is well typed and
// gets the command's own message. Only the prefix and the command's name are compared, so the rows
// do not fix which member is blamed.
TEST_F(Update, WrongTypesAreTheArgumentErrorAndNothingIsRead) {
  for (const char* args : {R"({"visible":"yes"})", R"({"iconPath":5})", R"({"resetIcon":1})", R"({"animateListen":null,"iconStyle":3})"}) {
    auto error = answer_error(update(args));
    EXPECT_THAT(error, ::testing::StartsWith("invalid args `")) << args;
    EXPECT_THAT(error, ::testing::HasSubstr("update_dock_preferences")) << args;
  }
  EXPECT_TRUE(stored().is_null());
  EXPECT_THAT(app_requests(), IsEmpty());
}

TEST_F(Update, TheNightStyleShowsItsFirstFrameAndTheClassicOneOurOwnIcon) {
  ASSERT_TRUE(update(R"({"iconStyle":"night"})").ok);
  ASSERT_TRUE(update(R"({"iconStyle":"classic"})").ok);
  // Each update sends the policy and then the icon, even when the policy is unchanged, which gives
  // four entries for two calls.
  EXPECT_THAT(app_requests(), ElementsAre("app activation-policy regular", icon_of(desktop::dock_frames("night")[0]),
                                          "app activation-policy regular", "app icon default"));
}

struct IconFileRow {
  const char* name;
  // A function and not the bytes themselves, so a large picture is built only when its row runs.
  std::function<std::vector<std::uint8_t>()> bytes;
  const char* file_name;
  // Width and height after fitting. When it is empty, the file must be refused and `error` holds
  // the text.
  std::optional<std::pair<std::uint32_t, std::uint32_t>> stored_size;  // or the error:
  const char* error;
};
void PrintTo(const IconFileRow& r, std::ostream* os) { *os << r.name; }

// Takes the parameter interface alone, because DockFixture already brings the test base class and
// TestWithParam would add a second one.
class IconFiles : public DockFixture, public ::testing::WithParamInterface<IconFileRow> {};

TEST_P(IconFiles, AreCheckedFittedIntoFiveHundredTwelveAndStoredAsPng) {
  const auto& row = GetParam();
  auto path = file(row.file_name, row.bytes());
  // Written through the JSON writer so that characters in the path are escaped.
  auto answer = update(json::write(json::Value{{"iconPath", path.string()}}));
  if (!row.stored_size) {
    EXPECT_EQ(answer_error(answer), row.error);
    // A refused file must leave no trace: it is judged before anything is applied or stored.
    EXPECT_TRUE(stored().is_null());
    EXPECT_THAT(app_requests(), IsEmpty());
    return;
  }
  ASSERT_TRUE(answer.ok) << answer.value.text;
  auto icon = stored()["iconPng"];
  ASSERT_TRUE(icon.is_string());
  EXPECT_EQ(answer_value(answer)["iconPng"], icon);
  // The record holds base64 text of a PNG even when the source was a JPEG, so the fitted size is
  // measured on the decoded text.
  auto png = base64::decode(icon.get<std::string>());
  ASSERT_TRUE(png);
  auto decoded = image::decode_png(*png);
  ASSERT_TRUE(decoded) << decoded.error();
  EXPECT_EQ(decoded->width, row.stored_size->first);
  EXPECT_EQ(decoded->height, row.stored_size->second);
  // The icon that was shown is byte for byte the stored PNG and not the file that was chosen.
  EXPECT_THAT(app_requests(), ElementsAre("app activation-policy regular", icon_of(*png)));
}

// The longer side becomes 512 and the other keeps the ratio: 4000 x 3000 is scaled by 0.128 to 512
// x 384. Small pictures are enlarged, so 100 x 50 gives 512 x 256 and 2 x 2 gives 512 x 512. The
// bytes decide the format and not the file name: a PNG named .jpg is taken, a GIF named .png is
// refused.
INSTANTIATE_TEST_SUITE_P(
    Rows, IconFiles,
    ::testing::Values(
        IconFileRow{"png_named_jpg", [] { return png_of(100, 50); }, "picture.jpg", std::pair{512u, 256u}, nullptr},
        IconFileRow{"large_jpeg", [] { return jpeg_file(4000, 3000); }, "photo.jpeg", std::pair{512u, 384u}, nullptr},
        IconFileRow{"jpeg_beyond_the_width_limit", [] { return jpeg_file(5000, 100); }, "wide.jpg", std::nullopt,
                    "JPEG decoder: the picture is 5000 pixels wide, more than the limit of 4096"},
        IconFileRow{"gif_named_png", [] { return std::vector<std::uint8_t>{'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0}; },
                    "anim.png", std::nullopt, "Choose a PNG or JPEG image"},
        IconFileRow{"empty_file", [] { return std::vector<std::uint8_t>{}; }, "empty.png", std::nullopt,
                    "Choose a PNG or JPEG image"},
        IconFileRow{"exactly_four_mebibytes_of_png_prefix",
                    [] {
                      auto png = png_of(2, 2);
                      png.resize(desktop::kMaxIconFileBytes, 0);  // trailing bytes after IEND are ignored
                      return png;
                    },
                    "big.png", std::pair{512u, 512u}, nullptr},
        IconFileRow{"one_byte_more",
                    [] {
                      auto png = png_of(2, 2);
                      // The same picture as in the row before with a single byte more, so only the
                      // size can cause the refusal. The limit itself is still allowed.
                      png.resize(desktop::kMaxIconFileBytes + 1, 0);
                      return png;
                    },
                    "bigger.png", std::nullopt, "Icon must be at most 4 MB"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Update, PathsThatAreNoRegularFileAreRefusedUnread) {
  // A missing file gives the system's own text. The folder and the pipe exist but are no regular
  // files, and they get the message of a wrong picture format.
  EXPECT_EQ(answer_error(update(json::write(json::Value{{"iconPath", (app.root() / "missing.png").string()}}))),
            "No such file or directory");
  EXPECT_EQ(answer_error(update(json::write(json::Value{{"iconPath", app.root().string()}}))), "Choose a PNG or JPEG image");
  // A FIFO nobody writes to would hold a blocking thread forever if it were opened for a read.
  auto fifo = app.root() / "pipe.png";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(answer_error(update(json::write(json::Value{{"iconPath", fifo.string()}}))), "Choose a PNG or JPEG image");
  EXPECT_TRUE(stored().is_null());
}

TEST_F(Update, ResettingReadsTheFileFirstThenDropsTheIcon) {
  ASSERT_TRUE(update(json::write(json::Value{{"iconPath", file("a.png", png_of(8, 8)).string()}})).ok);
  auto bad = file("bad.png", {'n', 'o', 'p', 'e'});
  // The reset would drop the icon in any case, yet an unusable file still fails the whole update
  // and the stored icon stays.
  EXPECT_EQ(answer_error(update(json::write(json::Value{{"iconPath", bad.string()}, {"resetIcon", true}}))),
            "Choose a PNG or JPEG image");
  EXPECT_TRUE(stored()["iconPng"].is_string());
  // An explicit false is the same as leaving the member out.
  ASSERT_TRUE(update(R"({"resetIcon":false})").ok);
  EXPECT_TRUE(stored()["iconPng"].is_string());
  auto good = file("b.png", png_of(4, 4));
  // With a good file and a reset in one call the reset wins: the file is read and checked, but its
  // picture is not kept.
  auto answer = update(json::write(json::Value{{"iconPath", good.string()}, {"resetIcon", true}}));
  ASSERT_TRUE(answer.ok) << answer.value.text;
  EXPECT_TRUE(stored()["iconPng"].is_null());
  EXPECT_EQ(app_requests().back(), "app icon default");
}

TEST_F(Update, AFailedApplyPutsTheOldAppearanceBackAndStoresNothing) {
  // Stores a style other than the default, so that an old value put back can be told from one that
  // fell back to the defaults.
  ASSERT_TRUE(update(R"({"iconStyle":"night"})").ok);
  journal().clear();
  app.desktop().inject_failure("application_icon", "the icon was refused");
  EXPECT_EQ(answer_error(update(R"({"iconStyle":"classic","visible":false})")), "the icon was refused");
  // Cleared only after the update has answered. An icon request made while the old appearance is
  // put back would therefore be refused too and leave no entry.
  app.desktop().inject_failure("application_icon", std::nullopt);
  EXPECT_EQ(stored()["iconStyle"], "night");
  EXPECT_EQ(stored()["visible"], true);
  // The new policy went out, the icon was refused, then the old policy came back.
  EXPECT_THAT(app_requests(), ElementsAre("app activation-policy accessory", "app activation-policy regular"));
  EXPECT_EQ(policy(), shell::ActivationPolicy::regular);
}

TEST_F(Update, AFailedSaveRestoresTheOldValueAndTheOldAppearance) {
  // Gives the record a value that is not the default, so the answer below proves that the old
  // preferences returned and not the defaults.
  ASSERT_TRUE(update(R"({"animateListen":false})").ok);
  journal().clear();
  // A folder in place of the settings file: the save's final rename fails.
  fs::remove(settings_file(app.root()));
  fs::create_directories(settings_file(app.root()) / "taken");
  EXPECT_FALSE(update(R"({"visible":false})").ok);
  // Asked through the command, because a folder now stands where the file was and the value can
  // only come from the program itself.
  EXPECT_EQ(answer_value(app.invoke("get_dock_preferences")),
            json::Value::parse(R"({"visible":true,"iconPng":null,"iconStyle":"classic","animateListen":false})"));
  // The appearance is applied before the save. The first pair is the new one, and after the failed
  // save the second pair puts the old one back.
  EXPECT_THAT(app_requests(), ElementsAre("app activation-policy accessory", "app icon default",
                                          "app activation-policy regular", "app icon default"));
  EXPECT_EQ(policy(), shell::ActivationPolicy::regular);
}

TEST_F(Update, AClosureTheLoopDropsAnswersChannelClosedAndARefusedOneItsText) {
  // Dispatched from here, so that the only post is the command's own.
  auto dispatch = [&] { return app.dispatch_here("update_dock_preferences"); };
  // A dropped closure is accepted and then destroyed without running, so the command can learn of
  // it only from its closed channel. A refused closure fails at the post itself and gives a
  // different text.
  app.desktop().loop().drop_posts(true);
  EXPECT_EQ(answer_error(dispatch()), "channel closed");
  app.desktop().loop().drop_posts(false);
  app.desktop().loop().refuse_posts(true);
  EXPECT_EQ(answer_error(dispatch()), "the event loop has ended");
  app.desktop().loop().refuse_posts(false);
  EXPECT_TRUE(stored().is_null());
}

// ---- the stored icon -----------------------------------------------------------------------------

struct StoredIconRow {
  const char* name;
  // The stored text exactly as it goes into the record, valid or not.
  std::function<std::string()> icon_png;
  const char* error;  // of get's apply, through restore's log line
};
void PrintTo(const StoredIconRow& r, std::ostream* os) { *os << r.name; }

class StoredIcons : public ::testing::TestWithParam<StoredIconRow> {};

TEST_P(StoredIcons, ThatCannotBeShownLeaveIconAndPolicyAsTheyWere) {
  const auto& row = GetParam();
  // Stores visible:false so that applying the record would have to ask for the accessory policy.
  // The empty journal then shows that the icon is checked before the policy goes out.
  test::TestApp app(test::TestAppOptions{
      .root = root_with(json::write(json::Value{{"visible", false}, {"iconPng", row.icon_png()}}))});
  app.desktop().journal().clear();
  Result<void> r;
  // Loading succeeds even with an unusable icon, because the reader takes iconPng as plain text;
  // only applying it decodes the picture.
  app.on_main([&] { r = desktop::apply_dock_icon(app.app(), *desktop::load_dock_preferences(app.app())); });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), row.error);
  EXPECT_THAT(app.desktop().journal().starting_with("app "), IsEmpty());
}

// One row for each stage of decoding. The first text has 11 characters, and padded base64 comes in
// groups of four. The second is valid base64 of something that is no picture. The third is a real
// PNG, only one pixel high but 5000 wide.
INSTANTIATE_TEST_SUITE_P(
    Rows, StoredIcons,
    ::testing::Values(
        StoredIconRow{"not_padded_base64", [] { return std::string("iVBORw0KGgo"); },
                      "Invalid base64: the custom icon is not padded standard base64 text"},
        StoredIconRow{"not_a_picture", [] { return base64::encode(std::string_view("plain text")); }, "Cannot load Dock icon"},
        // A hand-edited file must not make every start allocate gigabytes.
        StoredIconRow{"beyond_the_icon_limits", [] { return png_base64(5000, 1); }, "Cannot load Dock icon"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the animation -------------------------------------------------------------------------------

struct Animation : DockFixture {
  explicit Animation(fs::path root = test::make_temp_root()) : DockFixture(std::move(root)) {}
  // Waits until the journal holds `n` icon requests (the animation posts them on its timer).
  std::vector<std::string> icons(std::size_t n) {
    // The prefix matches frames and the default icon alike. The journal is read again after the
    // wait and may hold more than `n` entries by then, so callers compare only the beginning.
    EXPECT_TRUE(test::wait_until([&] { return journal().starting_with("app icon").size() >= n; }, std::chrono::seconds(20), std::chrono::milliseconds(1)))
        << n << " icon requests in the journal";
    return journal().starting_with("app icon");
  }
  std::vector<std::string> frame_entries(std::string_view style, std::initializer_list<std::size_t> indices) {
    std::vector<std::string> out;
    for (auto i : indices) out.push_back("app " + headless::icon_entry(desktop::dock_frames(style)[i]));
    return out;
  }
};

TEST(DockFrames, EachTableHoldsThirtyPngsOfTwoHundredFiftySix) {
  for (const char* style : {"classic", "night"}) {
    const auto& frames = desktop::dock_frames(style);
    ASSERT_EQ(frames.size(), 30u) << style;
    for (const auto& f : frames) {
      auto decoded = image::decode_png(f);
      ASSERT_TRUE(decoded) << decoded.error();
      EXPECT_EQ(decoded->width, 256u);
      EXPECT_EQ(decoded->height, 256u);
    }
    // The animation tests recognise a frame by its content, so the first frames must differ.
    EXPECT_NE(frames[0], frames[1]) << style;
  }
  // Compares addresses: an unknown style gets the classic table itself and no copy or empty list.
  EXPECT_EQ(&desktop::dock_frames("sepia"), &desktop::dock_frames("classic"));
  EXPECT_NE(desktop::dock_frames("night")[0], desktop::dock_frames("classic")[0]);
  auto still = image::decode_png(desktop::still_icon_png());
  ASSERT_TRUE(still);
  EXPECT_EQ(still->width, 256u);
}

TEST_F(Animation, ShowsFramesInOrderThenOurIconAgain) {
  ASSERT_TRUE(app.invoke("set_dock_listening", R"({"active":true})").ok);
  // Two calls in a row: the first animation stops at its next check and the second plays from its
  // first frame. What the first showed before then (on a busy machine, a frame or a few) is its own
  // frames in order; the two never interleave.
  ASSERT_TRUE(app.invoke("set_dock_listening", R"({"active":true})").ok);
  // Enough for the longest case: at most 29 frames kept from the first animation and the 32
  // expected of the second make 61.
  auto shown = icons(62);
  ASSERT_GE(shown.size(), 62u);
  auto frame = [](std::size_t i) { return "app " + headless::icon_entry(desktop::dock_frames("classic")[i % 30]); };
  // Found by walking until the next entry is frame 0. For 0, 1, 2, 0, 1 the loop stops at 2 and
  // the step after it makes 3, so three frames belong to the first run. With no restart, 0 to 29
  // and then 0, the loop stops at 29 and the step makes 30, which is reset to 0.
  std::size_t first_run = 0;  // frames of the first animation before the second's frame 0
  while (first_run < 30 && shown[first_run] == frame(first_run) && shown[first_run + 1] != frame(0)) ++first_run;
  if (first_run < 30 && shown[first_run] == frame(first_run)) ++first_run;  // its last frame before the restart
  // Without a restart seen, the whole start was one run.
  if (first_run >= 30) first_run = 0;
  std::vector<std::string> expected;
  for (std::size_t i = 0; i < first_run; ++i) expected.push_back(frame(i));
  // Two more than a full table, so that the wrap is covered: positions 30 and 31 are frames 0 and
  // 1 again.
  for (std::size_t i = 0; i < 32; ++i) expected.push_back(frame(i));
  EXPECT_EQ(std::vector<std::string>(shown.begin(), shown.begin() + static_cast<std::ptrdiff_t>(expected.size())), expected);
  ASSERT_TRUE(app.invoke("set_dock_listening", R"({"active":false})").ok);
  flush();
  // The restored icon must be the very last entry; a frame that arrived after the stop would stand
  // behind it.
  EXPECT_EQ(journal().entries().back(), "app icon default");
}

// The style is in the settings file before the program starts, so no update command adds requests
// to the journal.
struct NightAnimation : Animation {
  NightAnimation() : Animation(root_with(R"({"iconStyle":"night"})")) {}
};

TEST_F(NightAnimation, EndsOnTheNightArtworksFirstFrame) {
  ASSERT_TRUE(app.invoke("set_dock_listening", R"({"active":true})").ok);
  auto shown = icons(3);
  EXPECT_EQ(std::vector<std::string>(shown.begin(), shown.begin() + 3), frame_entries("night", {0, 1, 2}));
  ASSERT_TRUE(app.invoke("set_dock_listening", R"({"active":false})").ok);
  flush();
  auto entries = journal().entries();
  // The end of the whole journal and not only of the icon requests, so nothing at all may follow
  // the restore. The resting icon of this style is its frame 0, not the default icon.
  EXPECT_THAT(std::vector<std::string>(entries.end() - 2, entries.end()),
              ElementsAre("app activation-policy regular", frame_entries("night", {0})[0]));
}

struct NoAnimationRow {
  const char* name;
  // Plain function pointers; the lambdas in the table convert to them because they capture
  // nothing.
  std::string (*stored)();
  std::vector<std::string> (*restore)();  // the one restore's requests
};
void PrintTo(const NoAnimationRow& r, std::ostream* os) { *os << r.name; }

class WithoutAnimation : public ::testing::TestWithParam<NoAnimationRow> {};

TEST_P(WithoutAnimation, ListeningRestoresThePreferredIconOnce) {
  const auto& row = GetParam();
  test::TestApp app(test::TestAppOptions{.root = root_with(row.stored())});
  app.app().tuning().set(desktop::DockAnimationTiming{std::chrono::milliseconds(1)});
  app.desktop().journal().clear();
  ASSERT_TRUE(app.invoke("set_dock_listening", R"({"active":true})").ok);
  app.on_main([] {});
  // Compares the complete list, so a single animation frame or a second restore would fail the
  // row.
  EXPECT_EQ(app.desktop().journal().starting_with("app "), row.restore());
  // The listening state is recorded even when the preferences let no animation play.
  EXPECT_TRUE(desktop::dock_listening(app.app()).active.load());
}

// Three separate reasons for not animating: the program is hidden, the animation is switched off,
// or the user's own icon is in place. Each record sets only one of them and leaves the rest at the
// defaults.
INSTANTIATE_TEST_SUITE_P(
    Rows, WithoutAnimation,
    ::testing::Values(
        NoAnimationRow{"hidden", [] { return std::string(R"({"visible":false})"); },
                       [] { return std::vector<std::string>{"app activation-policy accessory", "app icon default"}; }},
        NoAnimationRow{"animation_off", [] { return std::string(R"({"animateListen":false})"); },
                       [] { return std::vector<std::string>{"app activation-policy regular", "app icon default"}; }},
        NoAnimationRow{"custom_icon", [] { return json::write(json::Value{{"iconPng", png_base64(4, 4)}}); },
                       [] {
                         // Encodes the same flat picture a second time; the comparison relies on
                         // equal pixels giving equal PNG bytes.
                         auto png = base64::decode(png_base64(4, 4));
                         return std::vector<std::string>{"app activation-policy regular", "app " + headless::icon_entry(*png)};
                       }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Animation, AStaleFrameNeverReplacesARestoredIcon) {
  const auto& frames = desktop::dock_frames("classic");
  std::uint64_t stale = 0;
  app.on_main([&] {
    // Stepped by hand: an animation of generation g posts a frame, then a new call raises the
    // generation and restores before that frame arrives.
    stale = desktop::dock_listening(app.app()).generation.load() + 1;
    // For a moment `stale` is the current generation, just as for a running animation. The next
    // call raises the number, so a frame that carries `stale` is out of date.
    desktop::dock_listening(app.app()).generation.store(stale);
    desktop::update_dock_listening(app.app(), false);
  });
  flush();
  // The frame arrives after the restore. Its generation is compared on arrival and no longer
  // matches, so it is dropped and only the two requests of the restore remain.
  app.on_main([&] { desktop::set_dock_icon_frame(app.app(), frames[5], stale); });
  EXPECT_THAT(app_requests(), ElementsAre("app activation-policy regular", "app icon default"));
}

TEST_F(Animation, ChangingThePreferencesWhileListeningFollowsThem) {
  ASSERT_TRUE(app.invoke("set_dock_listening", R"({"active":true})").ok);
  // Waits for two frames, so that the animation is known to be running when the preference
  // changes.
  ASSERT_GE(icons(2).size(), 2u);
  ASSERT_TRUE(update(R"({"animateListen":false})").ok);
  flush();
  // Listening is still active here; the changed preference alone ends the animation and brings the
  // resting icon back.
  EXPECT_EQ(journal().entries().back(), "app icon default");
  EXPECT_EQ(stored()["animateListen"], false);
}

// ---- start-up ------------------------------------------------------------------------------------

TEST(DockStartUp, PoliciesFollowTheSetupOrderForMainAndTheNotch) {
  for (bool visible : {true, false}) {
    auto root = root_with(visible ? "{}" : R"({"visible":false})");
    test::TestApp app(test::TestAppOptions{
        .platform =
            [](platform::Platform& p, shell::Application&) {
              // A fixed screen, so the result does not depend on the machine. The areas at both
              // sides leave 1512 - 656 - 656 = 200 in the middle of the top edge.
              p.screen_tops = std::make_shared<platform::FixedScreenTops>(
                  std::vector<platform::ScreenTop>{platform::ScreenTop{
                      .x = 0, .y = 0, .width = 1512, .height = 982, .safe_area_top = 32, .left_area_width = 656, .right_area_width = 656}});
            },
        .root = root});
    app.on_main([] {});
    const std::string preferred = visible ? "app activation-policy regular" : "app activation-policy accessory";
    // Keeps the application requests and three window entries; other window operations and events
    // may lie between them and are left out.
    std::vector<std::string> order;
    for (auto& e : app.desktop().journal().entries())
      if (e.starts_with("app ") || e == "main show" || e == "notch show" || e == "notch ignore-cursor") order.push_back(e);
    // Each window is shown under the accessory policy, and the preferred one is set again right
    // after. The last pair applies the stored preferences with the icon. When the preferred policy
    // is accessory too, the repeated entries must still all be there.
    EXPECT_THAT(order, ElementsAre("app activation-policy accessory", "main show", preferred,
                                   "app activation-policy accessory", "notch show", preferred, "notch ignore-cursor",
                                   preferred, "app icon default"))
        << visible;
  }
}

TEST(DockStartUp, AnUndecodableValueIsLoggedOnceAndTheDefaultsApplied) {
  auto root = root_with(R"({"visible":"x"})");
  {
    // Lives in an inner block, so the program has been taken down before its log file is read.
    test::TestApp app(test::TestAppOptions{.root = root});
    app.on_main([] {});
    auto requests = app.desktop().journal().starting_with("app ");
    ASSERT_GE(requests.size(), 2u);
    // Only the last two requests are compared, because showing the main window adds policy
    // requests before them.
    EXPECT_THAT(std::vector<std::string>(requests.end() - 2, requests.end()),
                ElementsAre("app activation-policy regular", "app icon default"));
  }
  std::ifstream in(root / "state" / "app.vrix.desktop" / "logs" / "Vrix.log");
  // Each line adds 0 or 1. Only the end of a line is matched, which passes over whatever the
  // logger puts in front.
  std::size_t warnings = 0;
  for (std::string line; std::getline(in, line);)
    warnings += line.ends_with(
        R"([app_lib::dock_preferences][WARN] Dock preferences not applied: invalid type: string "x", expected a boolean)");
  // Start-up sets the preferred policy at more than one step, yet the unreadable record may be
  // reported only once.
  EXPECT_EQ(warnings, 1u);
}

TEST(DockStartUp, WithoutMainTheRestStillRuns) {
  auto root = root_with(R"({"iconStyle":"night"})");
  test::TestApp app(test::TestAppOptions{
      .tuning =
          [](shell::Application& a) {
            // Makes the creation of windows fail during start-up. The cast is to a reference, so
            // it would throw if the desktop were not the headless one.
            dynamic_cast<headless::Desktop&>(a.desktop()).headless_windows().fail_creation("no windows");
          },
      .root = root});
  app.on_main([] {});
  EXPECT_FALSE(app.window("main"));
  // The full list of application requests: with no window shown there is no switch to accessory
  // and back, but the stored policy and icon are still applied.
  EXPECT_THAT(app.desktop().journal().starting_with("app "),
              ElementsAre("app activation-policy regular", "app " + headless::icon_entry(desktop::dock_frames("night")[0])));
}

}  // namespace
}  // namespace vrix
