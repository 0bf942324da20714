// The overlay panels, the brightness popover, detached notes and the what's-new window through the
// dispatcher on the headless desktop: what each open hides, remembers and shows, where it places
// the window, and what the closes bring back.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>

#include <fmt/format.h>

#include "desktop/desktop_states.hpp"
#include "desktop/overlay_panels.hpp"
#include "desktop/small_windows.hpp"
#include "desktop/window_appearance.hpp"
#include "desktop/window_table.hpp"
#include "test_app.hpp"

namespace vrix {
namespace {

using test::answer_error;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

struct Overlays : ::testing::Test {
  Overlays() {
    // The bar's default place fixes the numbers used below: its centre is 700 + 200 / 2 = 800 and
    // its bottom is 40, so a window 10 under it starts at y 50.
    place("main", {700, 0, 200, 40});
    app.events().clear();
  }
  shell::Application& a() { return app.app(); }
  std::shared_ptr<headless::Window> win(const std::string& label) { return app.window(label); }
  // Creates the window if the label is new and otherwise moves the existing one, then sets its
  // visibility either way. A window made here is a plain one: it has not been through a panel's
  // own opening steps.
  void place(const std::string& label, std::array<double, 4> r, bool visible = true) {
    app.on_main([&] {
      auto w = a().window(label);
      if (!w) {
        shell::WindowOptions o;
        o.label = label;
        o.visible = visible;
        // Inside the lambda an ASSERT leaves just the lambda, so the test itself would go on after
        // a failed placement with the failure recorded.
        ASSERT_TRUE(a().windows().create(o));
        w = a().window(label);
      }
      ASSERT_TRUE(w->set_size(r[2], r[3]));
      ASSERT_TRUE(w->set_position(r[0], r[1]));
      if (visible) (void)w->show();
      else (void)w->hide();
    });
  }
  // Opens and lets the posted finishing step run.
  shell::CommandAnswer open(const std::string& command, const std::string& args = "{}") {
    auto answer = app.invoke(command, args);
    app.on_main([] {});
    return answer;
  }
  // The visibility reports since the last call, as "label:true|false".
  std::vector<std::string> reports() {
    std::vector<std::string> out;
    for (auto& e : app.events().named("window-visibility-changed")) {
      auto v = json::Value::parse(e.payload.text);
      out.push_back(v["window"].get<std::string>() + (v["visible"].get<bool>() ? ":true" : ":false"));
    }
    // Clears the events of other names too. Many tests call `reports` and ignore the result, to
    // drop what their set-up caused before the step they look at.
    app.events().clear();
    return out;
  }
  desktop::OverlaySnapshot memory() {
    // The lock may come back without a guard, hence the two dereferences. The snapshot is copied
    // out while the lock is held, and this must not be called after `poison_memory`.
    auto m = a().state().get<desktop::OverlayMemory>()->lock();
    return **m;
  }
  void poison_memory() {
    try {
      // The exception leaves the scope while the guard is alive, and a guard that ends during
      // unwinding marks the lock as poisoned. The catch is outside that scope for this reason.
      auto held = a().state().get<desktop::OverlayMemory>()->lock();
      throw std::runtime_error("a task failed inside");
    } catch (const std::runtime_error&) {
    }
  }
  // A window that does not exist counts as not visible, so a false does not tell hidden from
  // closed. Tests that care look at `win` as well.
  bool visible(const std::string& label) { return win(label) && win(label)->options().visible; }
  // Marks the docked windows of `kinds` docked, as the dock leaves them once shown under the bar.
  void dock(std::initializer_list<desktop::DockWindow> kinds) {
    // Flags are set and not cleared, so docking further windows in a second call leaves the
    // earlier ones docked.
    auto record = a().state().get<desktop::DockState>()->lock();
    for (auto k : kinds) {
      if (k == desktop::DockWindow::listen) (*record)->listen_docked = true;
      if (k == desktop::DockWindow::context) (*record)->context_docked = true;
      if (k == desktop::DockWindow::input) (*record)->input_docked = true;
    }
  }
  std::pair<double, double> position(const std::string& label) {
    auto o = win(label)->options();
    // A window that was never given a position reads as -1, -1. The window itself must exist, as
    // the pointer is used unchecked.
    return {o.x.value_or(-1), o.y.value_or(-1)};
  }

  test::TestApp app;
};

// The order in the array is listen, context, input, saved. The last tells an empty snapshot from
// one taken while no docked window was visible.
std::array<bool, 4> fields(const desktop::OverlaySnapshot& s) {
  return {s.listen_visible, s.context_visible, s.input_visible, s.saved};
}

TEST_F(Overlays, PanelThenNotesThenClosingNotesBringsBackWhatWasShown) {
  place("listen", {0, 100, 300, 200});
  place("input", {0, 100, 300, 200});
  // Context is there but hidden before the panel opens, so it must be stored as false and must
  // stay hidden when the others come back.
  place("context", {0, 100, 300, 200}, false);
  dock({desktop::DockWindow::listen, desktop::DockWindow::input});
  reports();
  ASSERT_EQ(open("open_panel_window").value.text, "null");
  // The docked windows go before the panel appears, and context is not reported because it was not
  // visible.
  EXPECT_THAT(reports(), ElementsAre("listen:false", "input:false", "panel:true"));
  EXPECT_EQ(fields(memory()), (std::array<bool, 4>{true, false, true, true}));
  EXPECT_FALSE(visible("listen") || visible("input"));
  EXPECT_TRUE(visible("panel"));

  ASSERT_EQ(open("open_notes_window").value.text, "null");
  // The snapshot is kept, so the docked windows it holds are reported hidden again.
  EXPECT_THAT(reports(), ElementsAre("panel:false", "listen:false", "input:false", "notes:true"));
  // Listen and input are already hidden at this point. Had the second open taken a new snapshot,
  // both would be stored as false and the close below would bring nothing back.
  EXPECT_EQ(fields(memory()), (std::array<bool, 4>{true, false, true, true}));

  ASSERT_EQ(app.invoke("close_notes_window").value.text, "null");
  EXPECT_THAT(reports(), ElementsAre("notes:false", "listen:true", "input:true"));
  EXPECT_EQ(fields(memory()), (std::array<bool, 4>{false, false, false, false}));
  EXPECT_TRUE(visible("listen") && visible("input"));
  EXPECT_FALSE(visible("context"));
  // The dock is laid out again: one row of the two, centred 10 under the bar (centre 800, bottom 40).
  EXPECT_EQ(position("listen"), (std::pair<double, double>{800 - 305, 50}));
  EXPECT_EQ(position("input"), (std::pair<double, double>{800 - 305 + 310, 50}));
}

// The snapshot belongs to the docked windows and not to a panel: the first close uses it up
// whichever panel it closes, and the earlier panel is not restored with them.
TEST_F(Overlays, ClosingTheLaterPanelLeavesTheEarlierHiddenAndTheMemoryEmpty) {
  place("listen", {0, 100, 300, 200});
  place("input", {0, 100, 300, 200});
  ASSERT_EQ(open("open_notes_window").value.text, "null");
  ASSERT_EQ(open("open_panel_window").value.text, "null");
  reports();
  ASSERT_EQ(app.invoke("close_panel_window").value.text, "null");
  EXPECT_THAT(reports(), ElementsAre("panel:false", "listen:true", "input:true"));
  EXPECT_FALSE(visible("notes"));
  ASSERT_EQ(app.invoke("close_notes_window").value.text, "null");
  // Notes was hidden already and is reported once more, but the docked windows are not, since the
  // memory was emptied by the close before.
  EXPECT_THAT(reports(), ElementsAre("notes:false"));
}

struct HideOrderRow {
  const char* command;
  const char* label;
  // The expected reports in the order they are sent, without the report of the opened panel
  // itself, which the test adds at the end.
  std::vector<std::string> hidden;
};
// Gives the test runner a readable name for the row, where it would otherwise print the bytes of
// the struct.
void PrintTo(const HideOrderRow& r, std::ostream* os) { *os << r.label; }

class HideOrder : public Overlays, public ::testing::WithParamInterface<HideOrderRow> {};

TEST_P(HideOrder, TheOtherPanelsGoInTheirOrderAndTheNewOneSitsUnderTheBar) {
  const auto& row = GetParam();
  // The panel under test is left out on purpose: if it existed, the open would take the path for
  // an existing window and not build, frame and attach a new one.
  for (const char* l : {"panel", "notes", "help", "practice"})
    if (std::string_view(l) != row.label) place(l, {0, 0, 100, 100});
  reports();
  ASSERT_EQ(open(row.command).value.text, "null");
  auto expected = row.hidden;
  expected.push_back(std::string(row.label) + ":true");
  EXPECT_THAT(reports(), ElementsAreArray(expected));
  // A new panel is built hidden, moved centred 10 under the bar, then finished.
  auto w = win(row.label);
  auto o = w->options();
  // The width is read from the window and not written down, so the check is about the centring and
  // holds for each panel's own width.
  EXPECT_DOUBLE_EQ(*o.x, 800 - o.width / 2);
  EXPECT_DOUBLE_EQ(*o.y, 50);
  EXPECT_FALSE(o.resizable || o.decorations);
  EXPECT_TRUE(o.transparent && o.always_on_top && o.content_protected);
  EXPECT_EQ(o.url, fmt::format("/#/{}", row.label));
  EXPECT_EQ(o.initial_script, fmt::format("window.location.hash = '#/{}';", row.label));
  EXPECT_EQ(w->recorded_style().frame, shell::FrameStyle::panel);
  // The finishing step makes the panel a child of the bar. A panel whose first open failed does
  // not get this, as a later test shows.
  EXPECT_THAT(win("main")->recorded_children(), ElementsAre(row.label));
  EXPECT_TRUE(w->recorded_focus());
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, HideOrder,
    ::testing::Values(HideOrderRow{"open_panel_window", "panel", {"notes:false", "help:false", "practice:false"}},
                      HideOrderRow{"open_notes_window", "notes", {"panel:false", "help:false", "practice:false"}},
                      HideOrderRow{"open_help_window", "help", {"panel:false", "notes:false", "practice:false"}},
                      HideOrderRow{"open_practice_window", "practice", {"panel:false", "notes:false", "help:false"}}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(Overlays, ClosingWithoutASnapshotHidesOnlyThePanelAndReportsItEvenWhenHidden) {
  place("listen", {0, 100, 300, 200}, false);
  EXPECT_EQ(app.invoke("close_panel_window").value.text, "null");
  EXPECT_THAT(reports(), IsEmpty());  // no panel at all: nothing to report
  place("panel", {0, 0, 100, 100}, false);
  EXPECT_EQ(app.invoke("close_panel_window").value.text, "null");
  EXPECT_THAT(reports(), ElementsAre("panel:false"));
  // With no snapshot saved, the close has no grounds to show a docked window, even one that exists
  // and is hidden.
  EXPECT_FALSE(visible("listen"));
}

// A visibility that cannot be read is stored as not visible. The window is hidden to be sure, but
// no report claims a change and the close does not show a window that may never have been open.
TEST_F(Overlays, ADockedWindowWhoseVisibilityCannotBeReadIsHiddenAndNotBroughtBack) {
  place("listen", {0, 100, 300, 200});
  place("input", {0, 100, 300, 200});
  win("listen")->inject_failure("is_visible", "the window system did not answer");
  reports();
  ASSERT_EQ(open("open_panel_window").value.text, "null");
  EXPECT_THAT(reports(), ElementsAre("input:false", "panel:true"));
  EXPECT_EQ(fields(memory()), (std::array<bool, 4>{false, false, true, true}));
  // The failure is lifted before the close, so listen stays hidden there because of the snapshot
  // and not because it still cannot be read.
  win("listen")->inject_failure("is_visible", std::nullopt);
  EXPECT_FALSE(visible("listen")) << "hidden all the same";
  ASSERT_EQ(app.invoke("close_panel_window").value.text, "null");
  EXPECT_THAT(reports(), ElementsAre("panel:false", "input:true"));
  EXPECT_FALSE(visible("listen"));
  EXPECT_TRUE(visible("input"));
}

TEST_F(Overlays, AVisiblePanelOpenedAgainIsMovedShownFocusedAndReported) {
  ASSERT_EQ(open("open_panel_window").value.text, "null");
  // The bar's centre is now 300 + 100 = 400, and its bottom 100 + 40 = 140, which puts the panel
  // at y 150.
  place("main", {300, 100, 200, 40});
  reports();
  ASSERT_EQ(open("open_panel_window").value.text, "null");
  EXPECT_THAT(reports(), ElementsAre("panel:true"));
  auto o = win("panel")->options();
  // Centred on the bar it would start 50 points left of the screen: it is moved into the work area.
  EXPECT_DOUBLE_EQ(*o.x, 0);
  EXPECT_DOUBLE_EQ(*o.y, 150);
  auto ops = win("panel")->operations();
  // The last two steps are compared, because the window's list also holds those of its first
  // opening. Showing comes before focusing.
  EXPECT_THAT(std::vector<std::string>(ops.end() - 2, ops.end()), ElementsAre("show", "focus"));
}

TEST_F(Overlays, APanelWhoseFirstOpenFailedTakesTheExistingPathNextTime) {
  // The bar is measured after the panel is built and before it is shown, so the failure leaves a
  // hidden window behind and no report is sent.
  win("main")->inject_failure("outer_position", "main cannot be measured");
  EXPECT_EQ(answer_error(open("open_notes_window")), "main cannot be measured");
  ASSERT_TRUE(win("notes"));
  EXPECT_FALSE(visible("notes"));
  EXPECT_THAT(reports(), IsEmpty());
  win("main")->inject_failure("outer_position", std::nullopt);
  EXPECT_EQ(open("open_notes_window").value.text, "null");
  EXPECT_THAT(reports(), ElementsAre("notes:true"));
  EXPECT_TRUE(visible("notes"));
  // No finishing step ran: it is no panel and no child of the bar.
  EXPECT_FALSE(win("notes")->recorded_style().frame);
}

// The bar is looked up before anything is hidden, so a refused open leaves the screen as it was.
TEST_F(Overlays, WithoutMainNothingIsHidden) {
  place("help", {0, 0, 100, 100});
  place("listen", {0, 100, 300, 200});
  app.on_main([&] { (void)a().window("main")->close(); });
  reports();
  EXPECT_EQ(answer_error(open("open_panel_window")), "main window not found");
  EXPECT_TRUE(visible("help") && visible("listen"));
  EXPECT_THAT(reports(), IsEmpty());
}

TEST_F(Overlays, APoisonedMemoryFailsAfterTheOtherPanelsAreHidden) {
  place("help", {0, 0, 100, 100});
  place("listen", {0, 100, 300, 200});
  reports();
  poison_memory();
  EXPECT_EQ(answer_error(open("open_panel_window")), "poisoned lock: another task failed inside");
  // The order of the steps shows in what is left: the other panels are hidden first, then the
  // memory is locked, and the docked windows would come after that. So help is gone while listen
  // stays visible.
  EXPECT_THAT(reports(), ElementsAre("help:false"));
  EXPECT_TRUE(visible("listen"));
  ASSERT_TRUE(win("panel"));
  // The close hides and reports the panel before it reaches the memory, so the error comes with
  // the panel already gone and the docked windows untouched.
  EXPECT_EQ(answer_error(app.invoke("close_panel_window")), "poisoned lock: another task failed inside");
  EXPECT_THAT(reports(), ElementsAre("panel:false"));
  EXPECT_TRUE(visible("listen"));
}

// Help is a toggle: a second open while it is visible acts as its close and uses up the snapshot.
// The panel in the earlier test is shown and focused again instead.
TEST_F(Overlays, HelpOpenedTwiceIsShownThenHiddenWithTheDockBack) {
  place("listen", {0, 100, 300, 200});
  reports();
  ASSERT_EQ(open("open_help_window").value.text, "null");
  EXPECT_THAT(reports(), ElementsAre("listen:false", "help:true"));
  ASSERT_EQ(open("open_help_window").value.text, "null");
  EXPECT_THAT(reports(), ElementsAre("help:false", "listen:true"));
  EXPECT_FALSE(visible("help"));
}

struct PracticeRow {
  const char* name;
  double scale;
  // Kept in physical pixels, while the bar's place and the expected height are logical, so the
  // rows also check the conversion between the two.
  std::optional<std::uint32_t> display_height;  // physical; none: no display
  double main_y, main_height;                   // logical
  double height;
};
void PrintTo(const PracticeRow& r, std::ostream* os) { *os << r.name; }

class PracticeHeight : public Overlays, public ::testing::WithParamInterface<PracticeRow> {};

TEST_P(PracticeHeight, FollowsTheRoomUnderTheBar) {
  const auto& row = GetParam();
  headless::ScreenSetup s;
  s.scale_factor = row.scale;
  // The default screens are dropped first, so that a row without a height really leaves the
  // desktop with no display.
  s.monitors.clear();
  if (row.display_height)
    s.monitors.push_back(shell::Monitor{"M", {0, 0}, {3840, *row.display_height}, {0, 0}, {3840, *row.display_height}, row.scale});
  app.desktop().headless_windows().set_screens(s);
  place("main", {700, row.main_y, 200, row.main_height});
  ASSERT_EQ(open("open_practice_window").value.text, "null");
  EXPECT_DOUBLE_EQ(win("practice")->options().height, row.height);
  EXPECT_DOUBLE_EQ(win("practice")->options().width, 1040);
}

// The room is what lies under the bar, less 66, held between 720 and 800. Row one has (2160 - 160)
// / 2 - 66 = 934, lowered to 800; row two has 1080 - 960 - 40 - 66 = 14, raised to 720. With no
// display the height is 760. The last gives about 763.3, within the limits, and is not rounded.
INSTANTIATE_TEST_SUITE_P(Rows, PracticeHeight,
                         ::testing::Values(PracticeRow{"lowered_to_800", 2, 2160, 0, 80, 800},
                                           PracticeRow{"raised_to_720", 1, 1080, 960, 40, 720},
                                           PracticeRow{"no_display", 1, std::nullopt, 0, 40, 760},
                                           // 250.5 points are 376 pixels at 1.5: (1620 - 376) / 1.5 - 66.
                                           PracticeRow{"a_fraction_kept", 1.5, 1620, 0, 250.5, (1620.0 - 376) / 1.5 - 66}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Overlays, RacingOpensAndClosesOfThePanelAllAnswer) {
  std::vector<std::future<shell::CommandAnswer>> answers;
  // The 400 commands are sent without waiting for one another, so opens and closes overlap. How it
  // ends depends on the timing, and so the final visibility is not checked.
  for (int i = 0; i < 200; ++i) {
    answers.push_back(app.invoke_async("open_panel_window"));
    answers.push_back(app.invoke_async("close_panel_window"));
  }
  for (auto& f : answers) {
    // The limit turns a deadlock between the main thread and the memory's lock into a failed test
    // instead of a run that hangs.
    ASSERT_EQ(f.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_TRUE(f.get().ok);
  }
}

// ---- the popover ---------------------------------------------------------------------------------

TEST_F(Overlays, ThePopoverSitsRightOfTheBarsContentWithoutFocusOrReport) {
  headless::ScreenSetup s;
  // At this scale the half point in the expected y is a whole pixel: 30.5 points are 61 pixels.
  s.scale_factor = 2;
  app.desktop().headless_windows().set_screens(s);
  place("main", {700, 30, 200, 40});
  reports();
  ASSERT_EQ(open("open_hub_brightness_window", R"({"contentCenterY":20.5,"contentRightX":180})").value.text, "null");
  auto w = win(desktop::kHubBrightnessWindow);
  ASSERT_TRUE(w);
  // The content's right edge is relative to the bar, so x is 700 + 180 + 10 = 890. The y of 30.5
  // lies 20 above the content's centre line.
  EXPECT_DOUBLE_EQ(*w->options().x, 700 + 180 + 10);
  EXPECT_DOUBLE_EQ(*w->options().y, 30 + 20.5 - 20);
  EXPECT_DOUBLE_EQ(w->options().width, 240);
  EXPECT_TRUE(w->options().visible);
  EXPECT_FALSE(w->recorded_focus());
  EXPECT_THAT(reports(), IsEmpty());
  EXPECT_FALSE(memory().saved);
  EXPECT_THAT(win("main")->recorded_children(), ElementsAre(desktop::kHubBrightnessWindow));
  EXPECT_EQ(w->recorded_style().frame, shell::FrameStyle::panel);

  // This close hides the window and keeps it, which is why `w` can be opened again below.
  ASSERT_EQ(app.invoke("close_hub_brightness_window").value.text, "null");
  EXPECT_FALSE(w->options().visible);
  // The popover can be shown without the bar, unlike the panels, which refuse. It then has nothing
  // to be measured against and keeps its last place.
  app.on_main([&] { (void)a().window("main")->close(); });
  ASSERT_EQ(open("open_hub_brightness_window", R"({"contentCenterY":1,"contentRightX":1})").value.text, "null");
  EXPECT_DOUBLE_EQ(*w->options().x, 890);  // shown where it was
  EXPECT_TRUE(w->options().visible);
  EXPECT_THAT(answer_error(app.invoke("open_hub_brightness_window", R"({"contentCenterY":"1","contentRightX":1})")),
              ::testing::HasSubstr("contentCenterY"));
}

// ---- detached notes ------------------------------------------------------------------------------

TEST_F(Overlays, ADetachedNoteIsAFreeResizableWindowOfItsOwn) {
  // A null title falls back to "Note" and the absent height to 700, while a fractional width is
  // taken as it is.
  ASSERT_EQ(open("open_detached_note_window", R"({"noteId":"3f2a-9c","title":null,"width":550.5})").value.text, "null");
  auto w = win("detached-note-3f2a-9c");
  ASSERT_TRUE(w);
  auto o = w->options();
  EXPECT_EQ(o.title, "Note");
  EXPECT_DOUBLE_EQ(o.width, 550.5);
  EXPECT_DOUBLE_EQ(o.height, 700);
  EXPECT_TRUE(o.resizable && o.transparent && o.always_on_top && o.content_protected);
  EXPECT_FALSE(o.decorations);
  EXPECT_EQ(o.url, "/#/detached-note?noteId=3f2a-9c");
  EXPECT_EQ(o.initial_script, R"(window.location.hash = "#/detached-note?noteId=3f2a-9c";)");
  EXPECT_FALSE(w->recorded_style().frame);
  EXPECT_THAT(win("main")->recorded_children(), IsEmpty());
  EXPECT_THAT(reports(), IsEmpty());

  // Sizes out of range are brought to the nearest limit and not refused: 1e300 becomes 16384 and
  // -5 becomes 1.
  ASSERT_EQ(open("open_detached_note_window", R"({"noteId":"other","title":"Two","width":1e300,"height":-5})").value.text, "null");
  EXPECT_DOUBLE_EQ(win("detached-note-other")->options().width, 16384);
  EXPECT_DOUBLE_EQ(win("detached-note-other")->options().height, 1);

  // A note that is already open is brought forward as it stands, and the new title is not applied.
  ASSERT_EQ(open("open_detached_note_window", R"({"noteId":"3f2a-9c","title":"Changed","width":100})").value.text, "null");
  EXPECT_EQ(w->options().title, "Note");
  auto ops = w->operations();
  EXPECT_THAT(std::vector<std::string>(ops.end() - 2, ops.end()), ElementsAre("show", "focus"));

  EXPECT_EQ(app.invoke("close_detached_note_window", R"({"noteId":"3f2a-9c"})").value.text, "null");
  EXPECT_FALSE(win("detached-note-3f2a-9c"));
  // Closing is lenient where opening is strict: an id with spaces would be refused on opening, but
  // here it just matches no window.
  EXPECT_EQ(app.invoke("close_detached_note_window", R"({"noteId":"no such note"})").value.text, "null");
  // The close destroyed the window, so this builds a new one, and without a width it gets the
  // default 600 and not the earlier 550.5.
  ASSERT_EQ(open("open_detached_note_window", R"({"noteId":"3f2a-9c"})").value.text, "null");
  EXPECT_DOUBLE_EQ(win("detached-note-3f2a-9c")->options().width, 600);
}

TEST_F(Overlays, NoteIdsThatAreNoIdBuildNothing) {
  const std::string long_id(65, 'a');
  // The id becomes part of the label, the address and the start script, so a quote, slash,
  // question mark or space is refused, and so are 65 characters and an empty id.
  for (const std::string id : {"a'b", "a/b", "a?b", "a b", long_id.c_str(), ""}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(answer_error(app.invoke("open_detached_note_window", json::write(json::Value{{"noteId", id}}))),
              desktop::kInvalidNoteId);
  }
  EXPECT_THAT(answer_error(app.invoke("open_detached_note_window", "{}")), ::testing::HasSubstr("noteId"));
  EXPECT_THAT(answer_error(app.invoke("open_detached_note_window", R"({"noteId":"a","width":"600"})")),
              ::testing::HasSubstr("width"));
  // Looks at all labels at the end, so a window left behind by any of the refused calls, the ones
  // with missing or mistyped arguments included, is found.
  for (auto& label : a().windows().labels()) EXPECT_FALSE(label.starts_with("detached-note-")) << label;
}

// ---- what's new ----------------------------------------------------------------------------------

TEST_F(Overlays, WhatsNewIsBuiltOnceThenFocusedAndClosedForGood) {
  // Closing before anything was opened is answered like a normal close.
  EXPECT_EQ(app.invoke("close_whats_new_window").value.text, "null");
  ASSERT_EQ(open("open_whats_new_window").value.text, "null");
  auto w = win(desktop::kWhatsNewWindow);
  ASSERT_TRUE(w);
  auto o = w->options();
  EXPECT_EQ(o.title, "Vrix");
  EXPECT_TRUE(o.decorations && o.always_on_top && o.visible);
  EXPECT_FALSE(o.transparent || o.resizable);
  ASSERT_EQ(open("open_whats_new_window").value.text, "null");
  EXPECT_EQ(w->operations().back(), "focus");
  EXPECT_THAT(reports(), IsEmpty());
  EXPECT_EQ(app.invoke("close_whats_new_window").value.text, "null");
  EXPECT_FALSE(win(desktop::kWhatsNewWindow));
  // The creation fails after the earlier window was closed, so the open has to build one, and the
  // window system's own message becomes the answer.
  app.desktop().headless_windows().fail_creation("no more windows");
  EXPECT_EQ(answer_error(app.invoke("open_whats_new_window")), "no more windows");
}


// What's new opens by the bar where it starts (centred on its screen), never over it.
TEST_F(Overlays, WhatsNewOpensBesideTheBarNotOverIt) {
  for (const auto& [pw, ph] : {std::pair<std::uint32_t, std::uint32_t>{1920, 1080}, {1366, 768}}) {
    SCOPED_TRACE(pw);
    // Doubles, because the screen's sizes are unsigned and the bar's place is worked out by
    // subtracting and halving: on 1366 x 768 it is 473, 355.
    const double w = pw, h = ph;
    (void)app.invoke("close_whats_new_window");
    headless::ScreenSetup s;
    s.monitors = {shell::Monitor{"A", {0, 0}, {pw, ph}, {0, 0}, {pw, ph}, 1}};
    app.desktop().headless_windows().set_screens(s);
    place("main", {(w - 420) / 2, (h - 58) / 2, 420, 58});
    ASSERT_EQ(open("open_whats_new_window").value.text, "null");
    auto o = win(desktop::kWhatsNewWindow)->options();
    // A position of its own takes the place of centring, which would put the window right over a
    // bar in the middle of the screen.
    EXPECT_FALSE(o.center);
    ASSERT_TRUE(o.x && o.y);
    const auto [bar_x, bar_y] = position("main");
    // Two rectangles overlap when each starts before the other ends on both axes. The comparisons
    // are strict, so windows that merely touch pass.
    const bool over_bar = *o.x < bar_x + 420 && bar_x < *o.x + o.width && *o.y < bar_y + 58 && bar_y < *o.y + o.height;
    EXPECT_FALSE(over_bar) << *o.x << "," << *o.y << " bar at " << bar_x << "," << bar_y;
    EXPECT_GE(*o.y, 0);
    EXPECT_LE(*o.y + o.height, h);
  }
}

// Every panel opened by the bar where it starts (centred on its screen) stays on the bar's screen
// and off the bar: on a 1920 x 1080 screen with a top panel, on a 1366 x 768 one, and on a laptop
// screen right of a larger one.
struct ScreenRow {
  const char* name;
  std::vector<shell::Monitor> monitors;
  // An index into `monitors`, which must be in range as it is used unchecked.
  std::size_t bar_monitor;
};
void PrintTo(const ScreenRow& r, std::ostream* os) { *os << r.name; }

class PanelsOnScreen : public Overlays, public ::testing::WithParamInterface<ScreenRow> {};

TEST_P(PanelsOnScreen, StayInsideTheBarsWorkAreaAndOffTheBar) {
  const auto& row = GetParam();
  headless::ScreenSetup s;
  s.monitors = row.monitors;
  app.desktop().headless_windows().set_screens(s);
  const auto& m = row.monitors[row.bar_monitor];
  // The work area and not the whole screen is the limit: on the first row it starts at y 30, under
  // the top panel, so the bar is placed at 30 + (1050 - 58) / 2 = 526.
  const double wx = m.work_position.x, wy = m.work_position.y, ww = m.work_size.width, wh = m.work_size.height;
  const double bx = wx + (ww - 420) / 2, by = wy + (wh - 58) / 2;
  for (const char* command : {"open_panel_window", "open_notes_window", "open_help_window", "open_practice_window"}) {
    SCOPED_TRACE(command);
    // The bar is put back for each command, since the open before may have moved it to make room.
    place("main", {bx, by, 420, 58});
    ASSERT_EQ(open(command).value.text, "null");
    // Cuts "open_" (5) and "_window" (7) off the command: "open_notes_window" has 17 characters,
    // 17 - 12 = 5 are kept, and the label is "notes".
    const std::string label = std::string(command).substr(5, std::string(command).size() - 12);
    auto o = win(label)->options();
    const double x = *o.x, y = *o.y;
    EXPECT_GE(x, wx);
    EXPECT_LE(x + o.width, wx + ww);
    EXPECT_GE(y, wy);
    EXPECT_LE(y + o.height, wy + wh);
    // The bar may have moved to make room: it stays on its screen, and the panel off it.
    const auto [bar_x, bar_y] = position("main");
    EXPECT_GE(bar_y, wy);
    EXPECT_LE(bar_y + 58, wy + wh);
    const bool over_bar = x < bar_x + 420 && bar_x < x + o.width && y < bar_y + 58 && bar_y < y + o.height;
    EXPECT_FALSE(over_bar) << x << "," << y << " " << o.width << "x" << o.height;
    // Every screen here holds the bar above the panel at its own height; only practice is taller.
    if (label != "practice") {
      EXPECT_EQ(o.height, desktop::window_options(label).height);
    }
    // A floor for each panel, practice included, which the height check above leaves out: making
    // room must not squeeze a panel to a strip.
    EXPECT_GE(o.height, 300);
  }
}

// In the last row the bar's screen starts at x 1920, so a panel placed from the first screen's
// area would fail the left-edge check.
INSTANTIATE_TEST_SUITE_P(
    Screens, PanelsOnScreen,
    ::testing::Values(
        ScreenRow{"full_hd", {shell::Monitor{"A", {0, 0}, {1920, 1080}, {0, 30}, {1920, 1050}, 1}}, 0},
        ScreenRow{"laptop", {shell::Monitor{"A", {0, 0}, {1366, 768}, {0, 0}, {1366, 768}, 1}}, 0},
        ScreenRow{"second_of_two",
                  {shell::Monitor{"A", {0, 0}, {1920, 1080}, {0, 30}, {1920, 1050}, 1},
                   shell::Monitor{"B", {1920, 0}, {1366, 768}, {1920, 0}, {1366, 768}, 1}},
                  1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Overlays, APanelKeepsItsHeightWhereTheBarCanMakeRoom) {
  headless::ScreenSetup s;
  s.monitors = {shell::Monitor{"A", {0, 0}, {1366, 768}, {0, 0}, {1366, 768}, 1}};
  app.desktop().headless_windows().set_screens(s);
  // The bar where the listen window (520 high) left it: Notes (640) goes under it full height, the
  // bar moving up the least that makes room.
  place("main", {473, 180, 420, 58});
  ASSERT_EQ(open("open_notes_window").value.text, "null");
  EXPECT_EQ(win("notes")->options().height, 640);
  // The bar's new top is 768 - 640 - 10 - 58 = 60, and Notes then starts at 60 + 58 + 10 = 128 and
  // ends exactly at 768. The bar moves up and not sideways.
  EXPECT_EQ(position("main"), (std::pair<double, double>{473, 60}));
  EXPECT_EQ(position("notes"), (std::pair<double, double>{203, 128}));
}

TEST_F(Overlays, AShortenedPanelTakesItsHeightAgainWhereThereIsRoom) {
  headless::ScreenSetup s;
  // Too low for the bar and Notes one above the other: Notes is shortened.
  s.monitors = {shell::Monitor{"A", {0, 0}, {1366, 700}, {0, 0}, {1366, 700}, 1}};
  app.desktop().headless_windows().set_screens(s);
  place("main", {473, 321, 420, 58});
  ASSERT_EQ(open("open_notes_window").value.text, "null");
  // Bar, gap and Notes need 58 + 10 + 640 = 708 of the 700 there are. The bar therefore stays
  // where it is, and Notes gets what is left under it: 321 + 58 + 10 = 389, and 700 - 389 = 311.
  EXPECT_EQ(win("notes")->options().height, 700 - 389);
  EXPECT_EQ(position("main"), (std::pair<double, double>{473, 321}));
  s.monitors = {shell::Monitor{"A", {0, 0}, {1366, 768}, {0, 0}, {1366, 768}, 1}};
  app.desktop().headless_windows().set_screens(s);
  place("main", {473, 0, 420, 58});
  ASSERT_EQ(open("open_notes_window").value.text, "null");
  // The window from the first open is used again, so its height has to be worked out from the
  // panel's full size and not from the shortened one it still has.
  EXPECT_EQ(win("notes")->options().height, 640);
  EXPECT_EQ(*win("notes")->options().y, 68);
}

}  // namespace
}  // namespace vrix
