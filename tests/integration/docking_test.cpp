// The dockable windows under the main bar through the dispatcher on the headless desktop: the
// layout at several scales, the drag in and out of the zone, the openers and the closes of "listen"
// and "input".
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "captured_log.hpp"
#include "capture/screen_watch_state.hpp"
#include "desktop/desktop_states.hpp"
#include "desktop/dockable_windows.hpp"
#include "desktop/docking.hpp"
#include "desktop/window_appearance.hpp"
#include "desktop/window_placement.hpp"
#include "test_app.hpp"

namespace vrix {
namespace {

using test::answer_error;
using test::answer_value;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Used both for what a test asks for and for what `rect` reads back, in points.
struct Rect {
  double x, y, w, h;
};

// Common base of the suites below. A test arranges windows with `screens`, `place` and
// `set_docked`, drives the code through commands or on the main thread, then reads back window
// options, recorded operations and events.
struct Docking : ::testing::Test {
  // Events emitted while the application was being built are dropped, so a test's event lists hold
  // only what it caused itself.
  Docking() { app.events().clear(); }

  std::shared_ptr<headless::Window> win(const std::string& label) { return app.window(label); }
  shell::Application& a() { return app.app(); }
  std::shared_ptr<desktop::DockState> dock() { return a().state().get<desktop::DockState>(); }

  // Every window at `scale`, one monitor whose work area is `work_width` points wide (none: no monitor).
  void screens(double scale, std::optional<double> work_width) {
    // The scale goes to both the setup and the single monitor, and the work area is the whole
    // monitor. Monitor sizes are in pixels, points times scale with the fraction cut off: 1440
    // points at scale 1.5 become 2160 pixels, 1000 points of height become 1500.
    headless::ScreenSetup s;
    s.scale_factor = scale;
    // Cleared first so that an empty `work_width` really leaves no monitor.
    s.monitors.clear();
    if (work_width) {
      auto px = static_cast<std::uint32_t>(*work_width * scale);
      auto h = static_cast<std::uint32_t>(1000 * scale);
      s.monitors.push_back(shell::Monitor{"M", {0, 0}, {px, h}, {0, 0}, {px, h}, scale});
    }
    app.desktop().headless_windows().set_screens(s);
  }
  // Creates the window when the label is unknown and otherwise reuses it, so a test can call it
  // again to move or resize. These calls are recorded as operations too, so a test that checks
  // operations must count them first. A failed ASSERT inside the lambda ends only the lambda, not
  // the calling test.
  void place(const std::string& label, Rect r, bool visible = true) {
    app.on_main([&] {
      auto w = a().window(label);
      if (!w) {
        shell::WindowOptions o;
        o.label = label;
        o.visible = visible;
        ASSERT_TRUE(a().windows().create(o));
        w = a().window(label);
      }
      ASSERT_TRUE(w->set_size(r.w, r.h));
      ASSERT_TRUE(w->set_position(r.x, r.y));
      if (visible) (void)w->show();
      else (void)w->hide();
    });
  }
  // Writes the flags directly, without attaching a window to the bar or laying anything out. The
  // lock is released on return, before a command needs it.
  void set_docked(bool listen, bool context, bool input) {
    auto r = dock()->lock();
    ASSERT_TRUE(r);
    (*r)->listen_docked = listen;
    (*r)->context_docked = context;
    (*r)->input_docked = input;
  }
  // A window that was never given a position reads as 0, 0.
  Rect rect(const std::string& label) {
    auto o = win(label)->options();
    return {o.x.value_or(0), o.y.value_or(0), o.width, o.height};
  }
  bool resized(const std::string& label) {
    for (auto& op : win(label)->operations())
      if (op.starts_with("size ")) return true;
    return false;
  }
  // Call this after the arranging steps, so that later expectations see only the step under test.
  void clear_journal() {
    app.events().clear();
    app.desktop().journal().clear();
  }
  // Parsed, so that tests compare JSON values and not the spelling of the text.
  std::vector<json::Value> payloads(const std::string& name) {
    std::vector<json::Value> out;
    for (auto& e : app.events().named(name)) out.push_back(json::Value::parse(e.payload.text));
    return out;
  }
  // An event without a target is listed as "*", which sets a broadcast apart from one sent to a
  // named window.
  std::vector<std::string> events_to(const std::string& name) {
    std::vector<std::string> out;
    for (auto& e : app.events().named(name)) out.push_back(e.target.value_or("*"));
    return out;
  }
  // The numbers are formatted straight into the JSON, so a NaN cannot be sent this way; the
  // rounding test calls the function directly for that reason.
  shell::CommandAnswer drag(const std::string& command, const std::string& window, double x, double y) {
    return app.invoke(command, fmt::format(R"({{"window":"{}","mouseX":{},"mouseY":{}}})", window, x, y));
  }
  // An empty task on the main thread: once it has run, the steps posted before it have run as
  // well. A step which those steps post in turn needs a second flush.
  void flush() { app.on_main([] {}); }

  test::TestApp app;
};

// The bar: 200 x 40 points, its centre at x = 720 (or as given), its top at 0.
constexpr double kBarWidth = 200;
constexpr double kBarHeight = 40;
// 40 + 10 = 50: docked windows start 10 points below the bar. It holds only while the bar's top is
// at 0; the drag and laptop tests put the bar elsewhere and work out their own rows.
constexpr double kRowTop = kBarHeight + 10;

// A window as it stands before the layout. `visible` and `docked` vary separately, because a
// docked window that is hidden takes no place in the row.
struct Docked {
  const char* label;
  double width, height;
  bool visible = true;
  bool docked = true;
  std::optional<double> own_scale = {};
};
// Where a window must end up. `resized` tells whether the layout may issue a size operation, which
// the final width alone would not show.
struct Placed {
  const char* label;
  double x, y, width;
  bool resized;
};
// One case of the layout test. `centre` is the x of the bar's middle, and an empty `work_width`
// means no monitor and so no limit on the width.
struct LayoutRow {
  const char* name;
  double scale;
  std::optional<double> work_width;
  double centre;
  std::vector<Docked> windows;
  std::vector<Placed> expected;
  // The row layout of all three kinds on its own, with the work area as the available width (the
  // whole layout would stack these rows, "listen" being wider than 700 points).
  bool row_only = false;
};
// GoogleTest finds this by its name and prints the row's name in failures instead of the bytes of
// the struct.
void PrintTo(const LayoutRow& r, std::ostream* os) { *os << r.name; }

class Layout : public Docking, public ::testing::WithParamInterface<LayoutRow> {};

// Windows are parked at y = 500, the layout runs once, and each is compared with its expected
// place. Operations are compared as well, so a needless resize or a touch on an undocked window
// fails even when the final rectangle is right.
TEST_P(Layout, PlacesTheDockedWindowsUnderTheBar) {
  const auto& row = GetParam();
  screens(row.scale, row.work_width);
  place("main", {row.centre - kBarWidth / 2, 0, kBarWidth, kBarHeight});
  bool flags[3] = {false, false, false};
  for (auto& d : row.windows) {
    place(d.label, {0, 500, d.width, d.height}, d.visible);
    if (d.own_scale) {
      // The window's size is kept in points of its own scale.
      win(d.label)->set_own_scale_factor(d.own_scale);
    }
    std::string_view l = d.label;
    // The order of the flags is that of the parameters of `set_docked`: listen, context, input.
    flags[l == "listen" ? 0 : l == "context" ? 1 : 2] = d.docked;
  }
  set_docked(flags[0], flags[1], flags[2]);
  // Counted after the placing, since `place` itself records a size operation for each window; only
  // later entries belong to the layout.
  std::map<std::string, std::size_t> ops_before;
  for (auto& d : row.windows) ops_before[d.label] = win(d.label)->operations().size();

  if (row.row_only) {
    app.on_main([&] {
      static constexpr desktop::DockWindow kinds[] = {desktop::DockWindow::listen, desktop::DockWindow::context,
                                                      desktop::DockWindow::input};
      // Called on the main thread with the row's own work width and centre, so neither the choice
      // between one row and two nor the final shift into the work area takes part.
      auto next = desktop::layout_docked_row(a(), *dock(), kinds, row.work_width, row.centre, kRowTop);
      ASSERT_TRUE(next) << next.error();
    });
  } else {
    EXPECT_EQ(app.invoke("dock_reflow").value.text, "null");
  }
  for (auto& p : row.expected) {
    SCOPED_TRACE(p.label);
    auto r = rect(p.label);
    EXPECT_DOUBLE_EQ(r.x, p.x);
    EXPECT_DOUBLE_EQ(r.y, p.y);
    EXPECT_DOUBLE_EQ(r.w, p.width);
    auto ops = win(p.label)->operations();
    bool size_op = false;
    // Only entries after the earlier count are looked at. The trailing space in "size " keeps the
    // match to the operation's whole name.
    for (auto i = ops_before[p.label]; i < ops.size(); ++i) size_op |= ops[i].starts_with("size ");
    EXPECT_EQ(size_op, p.resized);
  }
  // Windows not expected anywhere were not touched.
  for (auto& d : row.windows) {
    bool listed = false;
    for (auto& p : row.expected) listed |= std::string_view(p.label) == d.label;
    if (!listed) {
      EXPECT_EQ(win(d.label)->operations().size(), ops_before[d.label]) << d.label;
    }
  }
}

// The cases of the layout test, each with its expected coordinates worked out by hand from the
// centre, the widths and gaps of 10 points.
std::vector<LayoutRow> layout_rows() {
  // A row starts at the centre less half its total width, gaps included. ListenAt700IsOneRow: 700
  // + 10 + 400 + 10 + 500 = 1620, so it starts at 1000 - 810 = 190. One point more for "listen"
  // gives it a line of its own, with the other two (910 wide) 300 + 10 lower. ContextHidden shows
  // that 701 alone does not stack: with two visible windows the row stays single, 1211 wide. When
  // narrowing, the factor counts the gaps (2400 + 20 = 2420) and widths are cut to whole points,
  // 642.6 to 642.
  std::vector<LayoutRow> rows = {
      {"NothingDocked", 1, 1440, 720, {{"listen", 1080, 520, true, false}}, {}},
      {"ListenAlone", 1, 1920, 800, {{"listen", 1080, 520}}, {{"listen", 260, kRowTop, 1080, false}}},
      {"NarrowedToTheWorkArea", 1, 1440, 720,
       {{"listen", 1080, 520}, {"context", 560, 300}, {"input", 760, 400}},
       // f = 1440 / 2420: 642, 333, 452 and two gaps make 1447, centred on 720.
       {{"listen", -3.5, kRowTop, 642, true}, {"context", 648.5, kRowTop, 333, true}, {"input", 991.5, kRowTop, 452, true}},
       true},
      {"NeverBelow300", 1, 1440, 720,
       {{"listen", 1080, 520}, {"context", 1080, 300}, {"input", 200, 400}},
       // f = 1440 / 2380: 653, 653 and 121 raised to 300; 1626 wide.
       {{"listen", -93, kRowTop, 653, true}, {"context", 570, kRowTop, 653, true}, {"input", 1233, kRowTop, 300, true}},
       true},
      {"HalfAPointIsNoResize", 2, 1449, 720,
       // At scale 2 the widths read back are 700.5 and 739; f = 1449 / 1449.5 gives 700 (a change of
       // 0.5, kept) and 738 (changed). Centred, the row would start 4 points left of the screen: it is
       // moved right into the work area.
       {{"listen", 700.5, 300}, {"input", 739, 300}},
       {{"listen", 0, kRowTop, 700.5, false}, {"input", 710, kRowTop, 738, true}}},
      {"ListenAt700IsOneRow", 1, 2000, 1000,
       {{"listen", 700, 300}, {"context", 400, 200}, {"input", 500, 250}},
       {{"listen", 1000 - 810, kRowTop, 700, false}, {"context", 1000 - 810 + 710, kRowTop, 400, false},
        {"input", 1000 - 810 + 1120, kRowTop, 500, false}}},
      {"ListenAt701IsStacked", 1, 2000, 1000,
       {{"listen", 701, 300}, {"context", 400, 200}, {"input", 500, 250}},
       {{"listen", 1000 - 350.5, kRowTop, 701, false}, {"context", 1000 - 455, kRowTop + 310, 400, false},
        {"input", 1000 - 455 + 410, kRowTop + 310, 500, false}}},
      {"ContextHidden", 1, 2000, 1000,
       {{"listen", 701, 300}, {"context", 400, 200, false}, {"input", 500, 250}},
       {{"listen", 1000 - 605.5, kRowTop, 701, false}, {"input", 1000 - 605.5 + 711, kRowTop, 500, false}}},
      {"NoMonitorNoLimit", 1, std::nullopt, 720,
       {{"listen", 700, 520}, {"context", 1000, 300}, {"input", 900, 400}},
       {{"listen", 720 - 1310, kRowTop, 700, false}, {"context", 720 - 1310 + 710, kRowTop, 1000, false},
        {"input", 720 - 1310 + 1720, kRowTop, 900, false}}},
      {"ListenAtScale2BesideMainAt1", 1, 1920, 800,
       {{"listen", 1080, 520, true, true, 2.0}},
       {{"listen", 260, kRowTop, 1080, false}}},
  };
  // The narrowed row again at scales 2 and 1.5: the same points.
  for (double scale : {2.0, 1.5}) {
    // Taken by index: `rows[2]` must stay NarrowedToTheWorkArea. A row inserted before it would
    // make these two repeat another case under the wrong name.
    auto r = rows[2];
    r.name = scale == 2 ? "NarrowedAtScale2" : "NarrowedAtScale1_5";
    r.scale = scale;
    rows.push_back(r);
  }
  return rows;
}

// The row's name becomes part of the test's name, where GoogleTest accepts only letters, digits
// and underscores; hence "1_5" for the scale 1.5. Names must also be unique.
INSTANTIATE_TEST_SUITE_P(Rows, Layout, ::testing::ValuesIn(layout_rows()),
                         [](const auto& info) { return std::string(info.param.name); });

// The layout hands the window's own error text on unchanged and does not undo moves already made.
TEST_F(Docking, AFailingQueryOrMoveStopsTheLayoutWithItsText) {
  screens(1, 2000);
  place("main", {900, 0, kBarWidth, kBarHeight});
  place("listen", {0, 500, 701, 300});
  place("context", {0, 500, 400, 200});
  place("input", {0, 500, 500, 250});
  set_docked(true, true, true);
  win("listen")->inject_failure("outer_size", "listen cannot be measured");
  EXPECT_EQ(answer_error(app.invoke("dock_reflow")), "listen cannot be measured");

  // An empty text takes the injected failure away, so the second half fails only where it means
  // to.
  win("listen")->inject_failure("outer_size", std::nullopt);
  place("listen", {0, 500, 700, 300});  // one row
  win("context")->inject_failure("set_position", "context will not move");
  EXPECT_EQ(answer_error(app.invoke("dock_reflow")), "context will not move");
  EXPECT_DOUBLE_EQ(rect("listen").y, kRowTop);  // the first stays moved
  // "input" comes after "context" in the row, so the layout stops before reaching it and it keeps
  // its parked y.
  EXPECT_DOUBLE_EQ(rect("input").y, 500);
}

// Closes the "main" that the test application already has; the command must answer an error
// instead of laying out around nothing.
TEST_F(Docking, ALayoutWithoutMainFails) {
  app.on_main([&] { (void)a().window("main")->close(); });
  EXPECT_EQ(answer_error(app.invoke("dock_reflow")), "main window not found");
}

// Zero, negative, NaN and infinite scales all answer 1, so a caller can divide by the result.
// Needs no application, hence a plain TEST.
TEST(DockScale, OneThatIsNoPositiveFiniteNumberCountsAsOne) {
  for (double bad : {0.0, -2.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()})
    EXPECT_EQ(desktop::usable_scale(bad), 1) << bad;
  EXPECT_EQ(desktop::usable_scale(1.5), 1.5);
}

// ---- the drag ------------------------------------------------------------------------------------

struct Drag : Docking {
  // Physical pixels at scale 1: "main" at (1000, 100), 200 x 40; "input" 760 x 400 at (100, 600).
  Drag() {
    // Scale 1 makes points and pixels the same number, so the mouse coordinates below compare
    // directly with window rectangles.
    screens(1, 3000);
    place("main", {1000, 100, kBarWidth, kBarHeight});
    place("input", {100, 600, 760, 400});
    clear_journal();
  }
  // Starts a drag of "input" with the pointer on its top-left corner (no grab offset).
  void start() {
    // Reads the present corner each time, so a test can start again wherever the last drag left
    // the window. With no offset, the mouse coordinates of later moves are the window's new
    // top-left corner.
    auto r = rect("input");
    ASSERT_EQ(drag("dock_drag_start", "input", r.x, r.y).value.text, "null");
  }
  std::vector<std::string> ops(const std::string& label) { return win(label)->operations(); }
  // Keeps the attach and detach entries. They are recorded on the parent, so tests ask for those
  // of "main".
  std::vector<std::string> child_ops(const std::string& label) {
    std::vector<std::string> out;
    for (auto& op : ops(label))
      if (op.find("child") != std::string::npos) out.push_back(op);
    return out;
  }
  // Empty until a workspace behaviour has been set on the window.
  std::optional<shell::WorkspaceBehavior> collection(const std::string& label) {
    return win(label)->recorded_style().workspaces;
  }
};

// The payload expected in "dock-zone-changed". The three flags are in the order of the JSON:
// inZone, isDocked, dragEnded.
json::Value zone(const char* w, bool in, bool docked, bool ended) {
  return json::Value::parse(fmt::format(R"({{"windowType":"{}","inZone":{},"isDocked":{},"dragEnded":{}}})", w, in, docked, ended));
}

// "input" is 760 wide, so at x = 190 its right edge is at 950, 50 short of the bar's 1000: the
// limit itself still counts as inside.
TEST_F(Drag, TheZoneReachesFiftyPixelsAroundTheBar) {
  start();
  // Right edge exactly 50 pixels left of the bar: in the zone.
  EXPECT_EQ(drag("dock_drag_move", "input", 190, 100).value.text, "null");
  EXPECT_THAT(payloads("dock-zone-changed"), ElementsAre(zone("input", true, true, false)));
  // 50.5 pixels away: out of it again.
  EXPECT_EQ(drag("dock_drag_move", "input", 189.5, 100).value.text, "null");
  // The zone is judged on the unrounded position. 189.5 would be placed at pixel 190, the same as
  // the move before, yet its edge at 949.5 is 50.5 away and therefore outside.
  EXPECT_EQ(payloads("dock-zone-changed").back(), zone("input", false, false, false));
  EXPECT_THAT(ops("input"), ::testing::Contains("physical-position 190 100"));
}

// Follows one window through a whole drag, twice: dropped outside, then inside. Attaching and
// detaching happen only on crossing the zone's edge, while the event goes out for each move.
TEST_F(Drag, EnteringMovingInsideLeavingAndEnding) {
  start();
  EXPECT_EQ(drag("dock_drag_move", "input", 900, 150).value.text, "null");  // enters
  EXPECT_EQ(drag("dock_drag_move", "input", 910, 160).value.text, "null");  // inside
  // Two moves inside the zone but a single attach: the second must not add the child again.
  EXPECT_THAT(child_ops("main"), ElementsAre("add-child input"));
  EXPECT_EQ(collection("input"), desktop::kDockedChildWorkspaces);
  EXPECT_TRUE(win("input")->options().always_on_top);
  EXPECT_THAT(win("main")->recorded_children(), ElementsAre("input"));
  {
    // The dock state already changes while the pointer is still down, not only at the drop.
    auto state = answer_value(app.invoke("dock_get_state"));
    EXPECT_EQ(state, json::Value::parse(R"({"context":false,"input":true,"listen":false})"));
  }

  EXPECT_EQ(drag("dock_drag_move", "input", 3000, 2000).value.text, "null");  // leaves
  EXPECT_EQ(drag("dock_drag_move", "input", 3100, 2100).value.text, "null");  // further out
  // The second move outside detaches nothing more, though it still sends its event, the fourth in
  // the list below.
  EXPECT_THAT(child_ops("main"), ElementsAre("add-child input", "remove-child input"));
  // Leaving resets the workspace behaviour to the default value but keeps the window on top.
  EXPECT_EQ(collection("input"), shell::WorkspaceBehavior{});
  EXPECT_TRUE(win("input")->options().always_on_top);
  EXPECT_THAT(win("main")->recorded_children(), IsEmpty());
  EXPECT_THAT(payloads("dock-zone-changed"),
              ElementsAre(zone("input", true, true, false), zone("input", true, true, false), zone("input", false, false, false),
                          zone("input", false, false, false)));
  EXPECT_THAT(events_to("dock-zone-changed"), ElementsAre("main", "main", "main", "main"));

  // Dropped outside: it stays where it was dropped.
  EXPECT_EQ(app.invoke("dock_drag_end", R"({"window":"input"})").value.text, "null");
  EXPECT_EQ(payloads("dock-zone-changed").back(), zone("input", false, false, true));
  EXPECT_DOUBLE_EQ(rect("input").x, 3100);
  EXPECT_DOUBLE_EQ(rect("input").y, 2100);

  // Dropped inside: it snaps to its place under the bar.
  start();
  // At (900, 150) the window overlaps the bar's width and starts 10 pixels under its bottom edge
  // of 140, well inside the zone.
  EXPECT_EQ(drag("dock_drag_move", "input", 900, 150).value.text, "null");
  EXPECT_EQ(app.invoke("dock_drag_end", R"({"window":"input"})").value.text, "null");
  // The closing event reports inZone as false even for a drop inside; isDocked is what tells the
  // two drops apart.
  EXPECT_EQ(payloads("dock-zone-changed").back(), zone("input", false, true, true));
  // The bar's centre is 1000 + 100 = 1100, less half of 760 gives 720: the window jumps from 900
  // to the centred place. Its y is 100 + 40 + 10 = 150.
  EXPECT_DOUBLE_EQ(rect("input").x, 1100 - 380);
  EXPECT_DOUBLE_EQ(rect("input").y, 150);
}

// A move counts only for the window whose drag was started. Others answer "null" like a success,
// but leave no operation and no event.
TEST_F(Drag, AMoveForAnotherWindowOrWithoutADragDoesNothing) {
  place("listen", {0, 0, 300, 300});
  clear_journal();
  auto before = ops("listen").size();
  EXPECT_EQ(drag("dock_drag_move", "listen", 900, 150).value.text, "null");  // no drag
  start();
  EXPECT_EQ(drag("dock_drag_move", "listen", 900, 150).value.text, "null");  // the drag is of "input"
  EXPECT_EQ(ops("listen").size(), before);
  EXPECT_THAT(app.events().events(), IsEmpty());
  // The end clears any drag, and a move after it does nothing either.
  EXPECT_EQ(app.invoke("dock_drag_end", R"({"window":"listen"})").value.text, "null");
  EXPECT_EQ(drag("dock_drag_move", "input", 900, 150).value.text, "null");
  // The single event comes from ending with "listen", which was never docked; the refused moves
  // add none.
  EXPECT_THAT(payloads("dock-zone-changed"), ElementsAre(zone("listen", false, false, true)));
}

TEST_F(Drag, MissingWindowsAreNamed) {
  EXPECT_EQ(answer_error(drag("dock_drag_start", "listen", 0, 0)), "window 'listen' not found");
  start();
  app.on_main([&] { (void)a().window("input")->close(); });
  // The window vanished in the middle of its drag. The move looks it up again and answers an error
  // by name.
  EXPECT_EQ(answer_error(drag("dock_drag_move", "input", 0, 0)), "window 'input' not found");
  app.on_main([&] { (void)a().window("main")->close(); });
  // Both windows are gone by now, and the text names "main": its absence is reported ahead of the
  // dragged window's.
  EXPECT_EQ(answer_error(drag("dock_drag_start", "input", 0, 0)), "main window not found");
}

// `mouse` is used for both x and y, and `pixel` is the coordinate expected for both.
struct Rounding {
  double mouse;
  std::int32_t pixel;
};

// Rounding to even would turn 2.5 into 2, so the first two rows tell the rules apart. Values
// beyond 32 bits stop at the type's limits, and NaN becomes 0.
TEST_F(Drag, PositionsAreRoundedHalvesAwayFromZeroAndClamped) {
  const Rounding rows[] = {{2.5, 3},
                           {-2.5, -3},
                           {1e12, std::numeric_limits<std::int32_t>::max()},
                           {-1e12, std::numeric_limits<std::int32_t>::min()},
                           {std::numeric_limits<double>::quiet_NaN(), 0}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.mouse);
    start();
    // Called directly on the main thread, because NaN has no spelling in JSON and could not pass
    // through the command.
    app.on_main(
        [&] { ASSERT_TRUE(desktop::dock_drag_move(a(), *dock(), desktop::DockWindow::input, r.mouse, r.mouse)); });
    EXPECT_EQ(ops("input").back(), fmt::format("physical-position {} {}", r.pixel, r.pixel));
    // Puts the window back so that the next row starts its drag from the same corner.
    place("input", {100, 600, 760, 400});
  }
}

// A drag of "input" is running throughout, so a wrongly accepted move would show up as an
// operation or an event.
TEST_F(Drag, BadArgumentsChangeNothing) {
  start();
  // Names are matched with their case, "main" is a window but not a dockable one, and a number
  // given as a string is not converted.
  const char* bad[][2] = {
      {R"({"window":"Listen","mouseX":1,"mouseY":1})",
       "invalid args `window` for command `dock_drag_move`: unknown variant `Listen`, expected one of `context`, `input`, `listen`"},
      {R"({"window":"main","mouseX":1,"mouseY":1})",
       "invalid args `window` for command `dock_drag_move`: unknown variant `main`, expected one of `context`, `input`, `listen`"},
      {R"({"window":5,"mouseX":1,"mouseY":1})",
       "invalid args `window` for command `dock_drag_move`: expected a string naming a dockable window"},
      {R"({"mouseX":1,"mouseY":1})",
       "invalid args `window` for command `dock_drag_move`: command dock_drag_move missing required key window"},
      {R"({"window":"input","mouseX":"1","mouseY":1})", "invalid args `mouseX` for command `dock_drag_move`: expected a number"},
      {R"({"window":"input","mouseX":1})",
       "invalid args `mouseY` for command `dock_drag_move`: command dock_drag_move missing required key mouseY"},
  };
  auto before = ops("input").size();
  for (auto& [args, text] : bad) EXPECT_EQ(answer_error(app.invoke("dock_drag_move", args)), text) << args;
  EXPECT_EQ(ops("input").size(), before);
  EXPECT_THAT(app.events().events(), IsEmpty());
}

TEST_F(Drag, APoisonedStateAnswersItsTextFromEveryCommand) {
  try {
    // The lock must be held in a named variable: it is released while the exception unwinds, and
    // that is what marks the state as poisoned. A temporary would be released before the throw.
    auto l = dock()->lock();
    throw std::runtime_error("a holder fails");
  } catch (const std::runtime_error&) {
  }
  const std::string poisoned = "poisoned lock: another task failed inside";
  EXPECT_EQ(answer_error(app.invoke("dock_get_state")), poisoned);
  EXPECT_EQ(answer_error(drag("dock_drag_start", "input", 1, 1)), poisoned);
  // No drag is running here, and a healthy state would answer "null"; the error shows that the
  // lock is taken before the drag is looked at.
  EXPECT_EQ(answer_error(drag("dock_drag_move", "input", 1, 1)), poisoned);
  EXPECT_EQ(answer_error(app.invoke("dock_drag_end", R"({"window":"input"})")), poisoned);
  EXPECT_EQ(answer_error(app.invoke("dock_reflow")), poisoned);
}

// Moving the bar by (120, 40) must carry the docked window by the same amount, with no dock
// command in between.
TEST_F(Drag, ADockedChildFollowsTheBar) {
  start();
  EXPECT_EQ(drag("dock_drag_move", "input", 900, 150).value.text, "null");
  EXPECT_EQ(app.invoke("dock_drag_end", R"({"window":"input"})").value.text, "null");
  auto docked_at = rect("input");
  app.on_main([&] { ASSERT_TRUE(a().window("main")->set_position(1120, 140)); });
  EXPECT_DOUBLE_EQ(rect("input").x, docked_at.x + 120);
  EXPECT_DOUBLE_EQ(rect("input").y, docked_at.y + 40);
}

// ---- the openers and the closes -------------------------------------------------------------------

struct Opener {
  const char* label;
  const char* open;
  const char* close;
  double width, height;
  const char* dock_failure;
};
void PrintTo(const Opener& o, std::ostream* os) { *os << o.label; }

// The bar is centred at 700 + 100 = 800. The destructor takes the log sink away again, so that
// later tests do not write into this one's capture.
class Openers : public Docking, public ::testing::WithParamInterface<Opener> {
 protected:
  Openers() {
    screens(1, 1920);
    place("main", {700, 0, kBarWidth, kBarHeight});
    clear_journal();
    log::set_sink(captured);
  }
  ~Openers() override { log::set_sink(nullptr); }
  // The answer is what the command gave before the posted step was waited for; expectations after
  // the call see that step's effects.
  shell::CommandAnswer open() {
    auto answer = app.invoke(GetParam().open);
    flush();  // the finishing or re-dock step, posted before this
    return answer;
  }
  std::vector<json::Value> visibility() { return payloads("window-visibility-changed"); }
  json::Value visible(const std::string& label, bool v) {
    return json::Value::parse(fmt::format(R"({{"window":"{}","visible":{}}})", label, v));
  }
  std::shared_ptr<test::CapturedLog> captured = std::make_shared<test::CapturedLog>();
};

// Opens each window for the first time and checks its options, the order of its operations, its
// style and the one event.
TEST_P(Openers, ANewWindowIsFinishedDockedAndReportedVisible) {
  const auto& p = GetParam();
  EXPECT_EQ(open().value.text, "null");
  auto w = win(p.label);
  ASSERT_TRUE(w);
  auto o = w->options();
  // The page is chosen twice, by the URL and by the script that sets the hash, and both must carry
  // the window's label.
  EXPECT_EQ(o.url, fmt::format("/#/{}", p.label));
  EXPECT_EQ(o.initial_script, fmt::format("window.location.hash = '#/{}';", p.label));
  EXPECT_FALSE(o.resizable);
  EXPECT_FALSE(o.decorations);
  EXPECT_TRUE(o.transparent);
  EXPECT_TRUE(o.content_protected);
  EXPECT_DOUBLE_EQ(o.height, p.height);
  // Start position (300 left of the bar's centre, 10 under it), panel, shown twice, attached, laid out.
  EXPECT_THAT(w->operations(), ElementsAre("position 500 50", "always-on-top", "show", "show", "always-on-top",
                                           fmt::format("position {} 50", 800 - p.width / 2)));
  // Out of the task bar while it becomes a panel; the Dock preference decides once it shows.
  std::vector<std::string> listing;
  // The journal holds application and window entries in one sequence, so it can show that the
  // policy changes before the window is made a panel; the window's own list cannot.
  for (auto& e : app.desktop().journal().entries())
    if (e.starts_with("app ") || e == fmt::format("{} always-on-top", p.label) || e == fmt::format("{} show", p.label))
      listing.push_back(e);
  EXPECT_THAT(listing, ElementsAre("app activation-policy accessory", fmt::format("{} always-on-top", p.label),
                                   fmt::format("{} show", p.label), "app activation-policy regular",
                                   fmt::format("{} show", p.label), fmt::format("{} always-on-top", p.label)));
  EXPECT_EQ(w->recorded_style().frame, shell::FrameStyle::panel);
  EXPECT_EQ(w->recorded_style().workspaces, desktop::kDockedChildWorkspaces);
  EXPECT_EQ(w->recorded_style().opaque, false);
  EXPECT_THAT(win("main")->recorded_children(), ElementsAre(p.label));
  EXPECT_THAT(visibility(), ElementsAre(visible(p.label, true)));
  // Visibility is broadcast, unlike the zone events, which go to "main".
  EXPECT_THAT(events_to("window-visibility-changed"), ElementsAre("*"));
  // A focus change gives the panel its behaviour back.
  app.on_main([&] { w->simulate(shell::WindowEventKind::focused); });
  EXPECT_EQ(w->recorded_style().workspaces, desktop::kPanelWorkspaces);
}

// The second open takes the path for an existing window, which is shown and focused, never built
// again.
TEST_P(Openers, ASecondOpenHidesThePanelsShowsFocusesAndRedocks) {
  const auto& p = GetParam();
  ASSERT_EQ(open().value.text, "null");
  // "panel" is visible and must be hidden and reported, "notes" is already hidden and must cause
  // no event, and "help" must be left alone.
  place("panel", {0, 0, 900, 600});
  place("notes", {0, 0, 900, 600}, false);
  place("help", {0, 0, 400, 600});
  // The user had dragged it out of the zone: the next open docks it again.
  ASSERT_EQ(drag("dock_drag_start", p.label, 0, 0).value.text, "null");
  // Far from the bar on both axes, so the window is detached whatever the grab offset.
  ASSERT_EQ(drag("dock_drag_move", p.label, 3000, 3000).value.text, "null");
  ASSERT_EQ(app.invoke("dock_drag_end", fmt::format(R"({{"window":"{}"}})", p.label)).value.text, "null");
  ASSERT_THAT(win("main")->recorded_children(), IsEmpty());
  clear_journal();
  auto before = win(p.label)->operations().size();

  EXPECT_EQ(open().value.text, "null");
  EXPECT_THAT(visibility(), ElementsAre(visible("panel", false), visible(p.label, true)));
  EXPECT_FALSE(win("panel")->options().visible);
  EXPECT_TRUE(win("help")->options().visible);
  auto ops = win(p.label)->operations();
  // Drops what the first open and the drag recorded, leaving only the second open's operations.
  ops.erase(ops.begin(), ops.begin() + static_cast<std::ptrdiff_t>(before));
  EXPECT_THAT(ops, ElementsAre("show", "focus", "always-on-top", fmt::format("position {} 50", 800 - p.width / 2)));
  EXPECT_THAT(win("main")->recorded_children(), ElementsAre(p.label));
  EXPECT_EQ(answer_value(app.invoke("dock_get_state"))[p.label], true);
}

// Without a bar there is nothing to compute a position from, so no position operation appears.
// Opening still succeeds and the docked flag is still set; only the log tells of the failed
// docking.
TEST_P(Openers, WithoutMainTheWindowKeepsItsPlaceAndTheFailureIsLogged) {
  const auto& p = GetParam();
  app.on_main([&] { (void)a().window("main")->close(); });
  EXPECT_EQ(open().value.text, "null");
  EXPECT_THAT(win(p.label)->operations(), ElementsAre("always-on-top", "show", "show"));
  EXPECT_EQ(answer_value(app.invoke("dock_get_state"))[p.label], true);
  EXPECT_EQ(captured->count("ERROR", fmt::format("{}: main window not found", p.dock_failure), "app_lib"), 1u);
  EXPECT_THAT(visibility(), ElementsAre(visible(p.label, true)));
}

// A failed creation must leave neither a window nor an event behind.
TEST_P(Openers, AWindowThatCannotBeBuiltAnswersTheText) {
  app.desktop().headless_windows().fail_creation("no more windows");
  EXPECT_EQ(answer_error(open()), "no more windows");
  EXPECT_FALSE(win(GetParam().label));
  EXPECT_THAT(app.events().events(), IsEmpty());
}

// The opener run on the main thread itself, so that its own hop needs no post and the post of its
// finishing or re-dock step is the one refused.
TEST_P(Openers, ARefusedPostAnswersItsTextAndReportsNothing) {
  const auto& p = GetParam();
  // The label is compared as a std::string, so by its characters and not by its pointer.
  auto opener = p.label == std::string("listen") ? &desktop::show_listen_window : &desktop::show_input_window;
  auto open_refused = [&] {
    // Starts as an error, so an opener that never completes cannot pass for a success; its text
    // also differs from the one expected.
    Result<void> out = fail("not run");
    app.on_main([&] {
      // Posts are refused only for the duration of this task and allowed again before it ends,
      // because `flush` below has to post.
      app.desktop().loop().refuse_posts(true);
      // A private context drives the coroutine on this very thread; `run` returns once the
      // coroutine has finished, so `out` is set before the lambda ends.
      asio::io_context io;
      asio::co_spawn(io, opener(app.handle(), dock()), [&](std::exception_ptr e, Result<void> r) {
        out = e ? fail("the opener threw") : std::move(r);
      });
      io.run();
      app.desktop().loop().refuse_posts(false);
    });
    return out;
  };
  auto built = open_refused();
  ASSERT_FALSE(built);
  EXPECT_EQ(built.error(), "the event loop has ended");
  flush();
  EXPECT_THAT(visibility(), IsEmpty());  // no finishing step ran
  // The window was built before the post was refused and stays. The second call therefore meets an
  // existing window and tests the re-dock post.
  ASSERT_TRUE(win(p.label));
  auto reopened = open_refused();
  ASSERT_FALSE(reopened);
  EXPECT_EQ(reopened.error(), "the event loop has ended");
  EXPECT_THAT(visibility(), IsEmpty());
}

// Covers closing before any open, after an open, and with a layout that fails.
TEST_P(Openers, CloseHidesLaysOutAndReports) {
  const auto& p = GetParam();
  // Never opened: nothing to hide, still reported.
  EXPECT_EQ(app.invoke(p.close).value.text, "null");
  EXPECT_THAT(visibility(), ElementsAre(visible(p.label, false)));

  ASSERT_EQ(open().value.text, "null");
  clear_journal();
  EXPECT_EQ(app.invoke(p.close).value.text, "null");
  EXPECT_FALSE(win(p.label)->options().visible);
  EXPECT_THAT(visibility(), ElementsAre(visible(p.label, false)));
  // Hidden, but still docked: the next open shows it in its place.
  EXPECT_EQ(answer_value(app.invoke("dock_get_state"))[p.label], true);

  // A failing layout: its text, no event, the window hidden all the same.
  ASSERT_EQ(open().value.text, "null");
  clear_journal();
  // The window is hidden before the layout measures the bar, and the event comes after it. A
  // failure there leaves the window hidden and unreported.
  win("main")->inject_failure("outer_position", "main cannot be measured");
  EXPECT_EQ(answer_error(app.invoke(p.close)), "main cannot be measured");
  EXPECT_FALSE(win(p.label)->options().visible);
  EXPECT_THAT(visibility(), IsEmpty());
}

// The label serves as window name, page route and test name alike. The sizes are those a fresh
// window must have.
INSTANTIATE_TEST_SUITE_P(Windows, Openers,
                         ::testing::Values(Opener{"listen", "open_listen_window", "close_listen_window", 1080, 520,
                                                  "Failed to dock listen window"},
                                           Opener{"input", "open_input_window", "close_input_window", 760, 400,
                                                  "Failed to dock input window"}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(Docking, ClosingTheAskWindowStopsTheScreenWatchEvenWhenHidden) {
  auto watch = a().state().get<capture::ScreenWatchState>();
  ASSERT_TRUE(watch);
  // Created hidden on purpose: the watch must stop even though there is nothing to hide.
  place("input", {0, 0, 760, 400}, false);
  {
    // The braces release the lock before the command runs, which needs the same state to change
    // it.
    auto f = watch->lock();
    ASSERT_TRUE(f);
    (*f)->active = true;
    (*f)->epoch = 7;
  }
  EXPECT_EQ(app.invoke("close_input_window").value.text, "null");
  auto f = watch->lock();
  ASSERT_TRUE(f);
  EXPECT_FALSE((*f)->active);
  // Closing raises the epoch by one, from 7 to 8, as well as clearing `active`.
  EXPECT_EQ((*f)->epoch, 8u);
}

// Leaving the zone sets the default workspace behaviour, and the panel's own returns only with a
// focus event. Losing the focus is enough, as the opener test shows for gaining it.
TEST_F(Docking, ADetachedWindowGetsThePanelBehaviourBackAtItsNextFocusChange) {
  screens(1, 1920);
  place("main", {700, 0, kBarWidth, kBarHeight});
  ASSERT_EQ(app.invoke("open_input_window").value.text, "null");
  flush();
  ASSERT_EQ(drag("dock_drag_start", "input", 0, 0).value.text, "null");
  ASSERT_EQ(drag("dock_drag_move", "input", 3000, 3000).value.text, "null");
  auto w = win("input");
  EXPECT_EQ(w->recorded_style().workspaces, shell::WorkspaceBehavior{});
  app.on_main([&] { w->simulate(shell::WindowEventKind::unfocused); });
  EXPECT_EQ(w->recorded_style().workspaces, desktop::kPanelWorkspaces);
}


// On a 1366 x 768 laptop screen (no panel) with the bar where it starts, centred.
struct LaptopScreen : Docking {
  // Centred both ways: 473 + 210 = 683 is half of 1366, and 355 + 29 = 384 is half of 768.
  static constexpr Rect kBar{473, 355, 420, 58};
  LaptopScreen() {
    headless::ScreenSetup s;
    s.monitors = {shell::Monitor{"Laptop", {0, 0}, {1366, 768}, {0, 0}, {1366, 768}, 1}};
    app.desktop().headless_windows().set_screens(s);
    place("main", kBar);
    // As the start-up does for the bar.
    app.on_main([&] { desktop::follow_placement_changes(a(), a().window("main")); });
  }
  // Windows that touch the screen's edge exactly count as inside.
  static bool inside_screen(const Rect& r) { return r.x >= 0 && r.y >= 0 && r.x + r.w <= 1366 && r.y + r.h <= 768; }
};

// The bar ends at 558, so under it the window would reach 568 + 300 = 868, past 768. Above it
// there is room, at y = 190.
TEST_F(LaptopScreen, ADockedWindowTooTallForUnderTheBarGoesAboveIt) {
  place("main", {473, 500, 420, 58});
  place("listen", {0, 0, 600, 300});
  set_docked(true, false, false);
  app.on_main([&] { ASSERT_TRUE(desktop::dock_layout(a(), *dock())); });
  EXPECT_EQ(rect("listen").y, 500 - 10 - 300);
  EXPECT_EQ(rect("listen").x, 473 + 210 - 300);
}

// Each part changes the bar or the window, raises the event by hand and flushes, since the new
// placement is checked only after the posted step has run.
TEST_F(LaptopScreen, TheListenWindowGrowingOrTheBarMovingPlacesTheRowAgain) {
  place("main", {473, 20, 420, 58});
  ASSERT_EQ(app.invoke("open_listen_window").value.text, "null");
  flush();
  auto listen = win("listen");
  ASSERT_TRUE(listen);
  EXPECT_EQ(rect("listen").y, 20 + 58 + 10);
  // The bar dragged low on the screen: the window goes above it.
  app.on_main([&] {
    // Under the bar the window would start at 668 and be 520 tall, so it goes above, at 70.
    ASSERT_TRUE(win("main")->set_position(473, 600));
    win("main")->simulate(shell::WindowEventKind::moved);
  });
  flush();
  EXPECT_EQ(rect("main").y, 600);
  EXPECT_EQ(rect("listen").y, 600 - 10 - 520);

  // Its page fits it to a short answer: it fits under the bar once the bar is back up.
  app.on_main([&] {
    ASSERT_TRUE(listen->set_size(700, 200));
    listen->simulate(shell::WindowEventKind::resized);
    // Under the bar it now ends at 518 + 200 = 718, within the 768 of the screen, so below is
    // chosen again.
    ASSERT_TRUE(win("main")->set_position(473, 450));
    win("main")->simulate(shell::WindowEventKind::moved);
  });
  flush();
  EXPECT_EQ(rect("listen").y, 450 + 58 + 10);

  // A long answer grows it past the bottom of the screen: it goes above the bar.
  app.on_main([&] {
    // 518 + 300 = 818 no longer fits, while above there is room from 140. The bar itself must not
    // move for this.
    ASSERT_TRUE(listen->set_size(700, 300));
    listen->simulate(shell::WindowEventKind::resized);
  });
  flush();
  EXPECT_EQ(rect("main").y, 450);
  EXPECT_EQ(rect("listen").y, 450 - 10 - 300);
  EXPECT_TRUE(inside_screen(rect("listen")));
}

// With the bar at 355, the window would end at 423 + 520 = 943 below, or start at 355 - 530 = -175
// above. So the bar has to give way.
TEST_F(LaptopScreen, TheBarMakesRoomForAListenWindowThatFitsOnNeitherSide) {
  // The listen window at its first size by the bar where it starts: too tall for under or above.
  ASSERT_EQ(app.invoke("open_listen_window").value.text, "null");
  flush();
  flush();
  const Rect bar = rect("main"), listen = rect("listen");
  // The bar rises to 180, just far enough: the window starts at 248 and ends exactly at 768.
  EXPECT_EQ(bar.y, 768 - 520 - 10 - 58);
  EXPECT_EQ(listen.y, bar.y + 58 + 10);
  EXPECT_TRUE(inside_screen(listen));
  EXPECT_TRUE(inside_screen(bar));
}

TEST_F(LaptopScreen, NothingIsPlacedAgainWhileADockedWindowIsDragged) {
  place("listen", {0, 0, 600, 300});
  set_docked(true, false, false);
  ASSERT_EQ(drag("dock_drag_start", "listen", 10, 10).value.text, "null");
  // Without the drag this call would have a place to offer, 355 + 58 + 10 = 423, where 300 points
  // still fit. The window staying at 0 shows that the drag holds the placement back.
  app.on_main([&] { desktop::keep_windows_by_bar(a()); });
  EXPECT_EQ(rect("listen").y, 0);
}

}  // namespace
}  // namespace vrix
