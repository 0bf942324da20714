// The display list and the one-off capture, through the dispatcher, against scripted displays.
#include "capture/screen_capture.hpp"

#include "screen_capture_harness.hpp"

namespace vrix {
namespace {

using platform::FakeDisplay;
using test::answer_error;
using test::answer_value;
using test::CaptureHarness;

TEST(DisplayList, ListsTheActiveDisplaysInOrderWithTheirNamesBoundsAndMainFlag) {
  // Bounds are fractional points here and pixel counts in the answer: 1440.9 x 900.2 must come out
  // as 1440 x 900.
  CaptureHarness h({{.id = 7, .main = false, .bounds = {0, 0, 1440.9, 900.2}},
                    {.id = 3, .main = true, .bounds = {1440, 0, 2560, 1440}},
                    {.id = 12, .bounds = {-1920, 0, 1920, 1080}}});
  // The second screen reports another number: display 3 has no screen of its own. The walk stops at
  // the screen without a number, so display 12 is not named either.
  h.displays->set_screens({{7, "Built-in Retina Display"}, {99, "Elsewhere"}, {std::nullopt, "No number"}, {12, "DELL"}});
  // The raw answer text is compared, so the key order and the absence of spaces are checked along
  // with the values.
  EXPECT_EQ(h.app.invoke("list_capture_monitors").value.text,
            R"([{"id":7,"name":"Built-in Retina Display","width":1440,"height":900,"primary":false},)"
            R"({"id":3,"name":"Unknown Monitor 3","width":2560,"height":1440,"primary":true},)"
            R"({"id":12,"name":"Unknown Monitor 12","width":1920,"height":1080,"primary":false}])");
}

// Fractions are cut, not rounded (1440.99 gives 1440, 0.5 gives 0). Negative values and NaN become
// 0, and 1e12 stops at 4294967295, the largest 32-bit value. A plain C++ cast of an out-of-range
// double is undefined, so the limits have to apply before the conversion.
TEST(DisplayList, ConvertsPointsByTruncatingAndClamping) {
  struct Case {
    double points;
    std::uint32_t want;
  };
  for (auto c : {Case{1440.99, 1440}, Case{-5, 0}, Case{std::nan(""), 0}, Case{1e12, 4294967295u}, Case{0.5, 0}})
    EXPECT_EQ(capture::points_to_u32(c.points), c.want) << c.points;
}

// Twenty displays are connected with ids 1 to 20, and the list must end at id 16. Display 17
// exists but lies past the cap, so asking for it gives the same error as a display that is not
// there.
TEST(DisplayList, NeverListsOrCapturesASeventeenthDisplay) {
  std::vector<FakeDisplay> many;
  for (std::uint32_t id = 1; id <= 20; ++id) many.push_back({.id = id, .pixel_width = 64, .pixel_height = 48});
  CaptureHarness h(many);
  auto list = answer_value(h.app.invoke("list_capture_monitors"));
  ASSERT_EQ(list.size(), 16u);
  EXPECT_EQ(list.back()["id"], 16);
  EXPECT_TRUE(h.app.invoke("capture_chat_frame", R"({"monitorId":16})", "input").ok);
  EXPECT_EQ(answer_error(h.app.invoke("capture_chat_frame", R"({"monitorId":17})", "input")),
            "Selected screen unavailable");
}

TEST(DisplayList, EmptyWithoutDisplaysAndTheQueryErrorWhenTheQueryFails) {
  // The empty vector is spelled out because the harness without an argument starts with one main
  // display.
  CaptureHarness h(std::vector<FakeDisplay>{});
  EXPECT_EQ(h.app.invoke("list_capture_monitors").value.text, "[]");
  EXPECT_EQ(answer_error(h.app.invoke("capture_screen")), "No screen available to capture");
  // From here the query itself fails, which must not look like an empty list: both commands answer
  // with the code, while the detailed reason goes to the log.
  h.displays->fail_queries(platform::DisplayQueryError{1001, "cannot open X display \":5\""});
  EXPECT_EQ(answer_error(h.app.invoke("list_capture_monitors")), "CGGetActiveDisplayList failed: CGError(1001)");
  EXPECT_EQ(answer_error(h.app.invoke("capture_screen")), "CGGetActiveDisplayList failed: CGError(1001)");
  // Two lines, one for each of the two commands run after the failure was set.
  EXPECT_EQ(h.logs->count("WARN", "[capture] display query failed: cannot open X display \":5\"", "app_lib::capture"), 2u);
}

TEST(CaptureScreen, CapturesTheMainDisplayElseTheFirstListed) {
  struct Case {
    const char* what;
    std::vector<FakeDisplay> displays;
    std::uint32_t want;
  };
  // The main flag beats list order, and list order decides when no display or more than one
  // carries the flag.
  const Case cases[] = {
      {"main listed second", {{.id = 4}, {.id = 9, .main = true}, {.id = 2}}, 9},
      {"no main display", {{.id = 4}, {.id = 9}, {.id = 2}}, 4},
      {"two flagged main", {{.id = 5, .main = true}, {.id = 6, .main = true}}, 5},
  };
  for (const auto& c : cases) {
    // A new harness for each case starts with no recorded grabs, so the comparison below also
    // proves that a single display was grabbed.
    CaptureHarness h(c.displays);
    ASSERT_TRUE(h.app.invoke("capture_screen").ok) << c.what;
    EXPECT_EQ(h.displays->grabbed_ids(), std::vector<std::uint32_t>{c.want}) << c.what;
  }
}

TEST(CaptureScreen, AnswersAJpegDataUrlReducedToFitAndDropsRowPadding) {
  // A 1440 x 900 point display at two pixels per point, with padded rows.
  CaptureHarness h({{.id = 1, .main = true, .pixel_width = 2880, .pixel_height = 1800, .row_padding = 64}});
  auto a = h.app.invoke("capture_screen");
  ASSERT_TRUE(a.ok) << a.value.text;
  // Both sides shrink by 0.6: 1800 becomes 1080 and 2880 becomes 1728, which keeps the shape. An
  // answer that is not a JPEG data URL would read as 0 x 0 and fail here too.
  EXPECT_EQ(test::jpeg_size(answer_value(a).get<std::string>()), (std::pair<int, int>{1728, 1080}));
}

TEST(CaptureScreen, FailsWithAClearTextAndLogsWhenTheGrabIsUnusable) {
  auto short_grab = platform::synthetic_bgra_image(640, 480);
  // The width and height stay at 640 x 480, so the buffer holds half of what they promise.
  short_grab.data.resize(short_grab.data.size() / 2);
  auto zero = platform::synthetic_bgra_image(640, 480);
  zero.width = 0;
  auto no_data = platform::synthetic_bgra_image(640, 480);
  // An empty buffer is told apart from a short one and has its own error text.
  no_data.data.clear();
  struct Case {
    const char* what;
    FakeDisplay display;
    std::string error_part;
  };
  const Case cases[] = {
      {"grab refused", {.id = 1, .main = true, .grab_error = "Screen capture is not available in a Wayland session"},
       "Screen capture is not available in a Wayland session"},
      {"short pixel buffer", {.id = 1, .main = true, .image = short_grab}, "Screen image data too short"},
      {"zero width", {.id = 1, .main = true, .image = zero}, "Screen image has no pixels (0x480)"},
      {"no pixel data", {.id = 1, .main = true, .image = no_data}, "Failed to copy data"},
  };
  for (const auto& c : cases) {
    CaptureHarness h({c.display});
    auto err = answer_error(h.app.invoke("capture_screen"));
    EXPECT_NE(err.find(c.error_part), std::string::npos) << c.what << ": " << err;
    // The expected line is built from the answer, so the log must carry the same text the caller
    // got, once.
    EXPECT_EQ(h.logs->count("WARN", "[capture] screen capture failed: " + err, "app_lib::capture"), 1u) << c.what;
  }
}

TEST(CaptureScreen, AUnpluggedDisplayIsUnavailable) {
  CaptureHarness h({{.id = 1, .main = true}, {.id = 2}});
  // This capture succeeds first, so the later refusal can only come from the changed display list,
  // which must be read again for each capture.
  ASSERT_TRUE(h.app.invoke("capture_chat_frame", R"({"monitorId":2})", "input").ok);
  h.displays->set_displays({{.id = 1, .main = true}});
  EXPECT_EQ(answer_error(h.app.invoke("capture_chat_frame", R"({"monitorId":2})", "input")),
            "Selected screen unavailable");
}

}  // namespace
}  // namespace vrix
