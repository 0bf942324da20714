/*
 * Checks the styles that the desktop helpers give to windows of a headless test application, by
 * reading back what each window recorded. An attribute that nothing has set stays nullopt, which
 * lets a test tell "left alone" from "set to false". Window calls run through on_main, and the
 * captured log shows whether a helper failed loudly or did nothing in silence. The later tests
 * follow the link from a label to its registered panel and the focus handler that uses it.
 */
#include "desktop/window_appearance.hpp"

#include <gtest/gtest.h>

#include "base/log.hpp"
#include "captured_log.hpp"
#include "plugins/floating_panel.hpp"
#include "test_app.hpp"

namespace vrix {
namespace {


class WindowAppearance : public testing::Test {
 protected:
  void SetUp() override {
    // The sink is shared by the whole process, so TearDown has to undo this or later tests would
    // log into this fixture's capture.
    log::set_sink(sink_);
    log::set_console(log::Console::none);
  }
  void TearDown() override {
    log::set_sink(nullptr);
    log::set_console(log::Console::stdout_stream);
  }

  std::shared_ptr<headless::Window> open(const std::string& label) {
    t_.on_main([&] {
      shell::WindowOptions o;
      o.label = label;
      // A failure here leaves only the lambda; open() still goes on to look the label up.
      ASSERT_TRUE(t_.app().windows().create(o));
    });
    return t_.window(label);
  }
  void on_main(std::function<void()> f) { t_.on_main(std::move(f)); }

  test::TestApp t_;
  std::shared_ptr<test::CapturedLog> sink_ = std::make_shared<test::CapturedLog>();
};

TEST_F(WindowAppearance, TransparentWindowIsNotOpaqueWithAClearBackground) {
  auto w = open("listen");
  on_main([&] { desktop::make_window_transparent(*w); });
  EXPECT_EQ(w->recorded_style().opaque, false);
  EXPECT_EQ(w->recorded_style().background, desktop::kClearBackground);
}

TEST_F(WindowAppearance, ClosedWindowIsLeftAloneSilently) {
  auto w = open("listen");
  on_main([&] {
    // The window is closed but its object is still held, which is the state the two helpers have
    // to recognise.
    ASSERT_TRUE(w->close());
    desktop::make_window_transparent(*w);
    desktop::set_window_light_background(*w);
  });
  // Empty and not false: nothing was written to the closed window at all.
  EXPECT_EQ(w->recorded_style().opaque, std::nullopt);
  EXPECT_EQ(w->recorded_style().background, std::nullopt);
  EXPECT_TRUE(sink_->lines().empty());
}

TEST_F(WindowAppearance, LightBackgroundIsGreyAndLeavesOpacityAlone) {
  auto w = open("auth");
  on_main([&] { desktop::set_window_light_background(*w); });
  // 245 of 255 is about 0.961, the same in all three channels, with full alpha.
  const double g = 245.0 / 255.0;
  EXPECT_EQ(w->recorded_style().background, (shell::Rgba{g, g, g, 1.0}));
  EXPECT_EQ(w->recorded_style().opaque, std::nullopt);
}

TEST_F(WindowAppearance, OverlayPanelHasExactlyThePanelStyleBehaviourAndLevel) {
  auto w = open("input");
  on_main([&] {
    // Whatever the builder had set is replaced, not combined.
    ASSERT_TRUE(w->update_style({.frame = shell::FrameStyle::window}));
    desktop::make_overlay_panel(t_.app(), w);
  });
  EXPECT_EQ(w->recorded_style().frame, shell::FrameStyle::panel);
  EXPECT_EQ(w->recorded_style().workspaces, desktop::kPanelWorkspaces);
  EXPECT_EQ(w->recorded_style().level, shell::WindowLevel::screen_saver);
  EXPECT_TRUE(w->options().always_on_top);
  EXPECT_EQ(w->recorded_style().floating_panel, (shell::FloatingPanel{.can_take_keyboard = true, .tracks_pointer_always = true}));

  auto found = t_.app().plugin<plugins::FloatingPanelPlugin>()->panel("input");
  ASSERT_TRUE(found);
  // The registry hands out a weak pointer, so it is locked and compared by identity with the
  // window that was converted.
  EXPECT_EQ(found->lock().get(), w.get());
}

TEST_F(WindowAppearance, ConvertingTheSameLabelAgainReplacesTheRegistryEntry) {
  auto first = open("panel");
  on_main([&] {
    desktop::make_overlay_panel(t_.app(), first);
    // Closes the first window so that its label can be opened again.
    ASSERT_TRUE(first->close());
  });
  auto second = open("panel");
  ASSERT_NE(first, second);
  on_main([&] {
    desktop::make_overlay_panel(t_.app(), second);
    // Clears the behaviour that the conversion has just set, so the value checked below can only
    // come from the reapply call. An entry still pointing at the first window would leave the
    // second one cleared.
    ASSERT_TRUE(second->update_style({.workspaces = shell::WorkspaceBehavior{}}));
    desktop::reapply_panel_space_behavior(t_.app(), "panel");
  });
  EXPECT_EQ(second->recorded_style().workspaces, desktop::kPanelWorkspaces);
  EXPECT_TRUE(sink_->lines().empty());
}

// The window exists, but the lookup goes through the registered panels and not the open windows,
// so it finds nothing, logs one error and changes nothing.
TEST_F(WindowAppearance, ReapplyForALabelNeverConvertedOnlyLogs) {
  auto w = open("auth");
  on_main([&] { desktop::reapply_panel_space_behavior(t_.app(), "auth"); });
  EXPECT_EQ(w->recorded_style().workspaces, std::nullopt);
  auto lines = sink_->lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].ends_with("[app_lib][ERROR] Failed to reapply Space behavior to panel 'auth': PanelNotFound"))
      << lines[0];
}

TEST_F(WindowAppearance, FocusGainAndLossBothRestoreTransparencyAndPanelBehaviour) {
  for (auto kind : {shell::WindowEventKind::focused, shell::WindowEventKind::unfocused}) {
    SCOPED_TRACE(static_cast<int>(kind));
    auto w = open("listen");
    on_main([&] {
      desktop::make_overlay_panel(t_.app(), w);
      desktop::watch_panel_focus(t_.app(), w);
      // Detached from the main bar: behaviour 0; something made the window opaque meanwhile.
      ASSERT_TRUE(w->update_style({.workspaces = shell::WorkspaceBehavior{}}));
      // Undoes what the handler is expected to restore; without this and the line before, the
      // checks would pass even if the event did nothing.
      ASSERT_TRUE(w->update_style({.opaque = true}));
      w->simulate(kind);
    });
    EXPECT_EQ(w->recorded_style().workspaces, desktop::kPanelWorkspaces);
    EXPECT_EQ(w->recorded_style().opaque, false);
    EXPECT_EQ(w->recorded_style().background, desktop::kClearBackground);
    // The next pass opens the same label again, so this window has to be gone by then.
    on_main([&] { ASSERT_TRUE(w->close()); });
  }
}

TEST_F(WindowAppearance, OtherWindowEventsAreIgnoredByTheFocusHandler) {
  auto w = open("notes");
  on_main([&] {
    desktop::make_overlay_panel(t_.app(), w);
    desktop::watch_panel_focus(t_.app(), w);
    // A value other than the panel's own, so a handler that reacted to one of these events would
    // be caught overwriting it.
    ASSERT_TRUE(w->update_style({.workspaces = desktop::kDockedChildWorkspaces}));
    for (auto kind : {shell::WindowEventKind::moved, shell::WindowEventKind::resized,
                      shell::WindowEventKind::close_requested})
      w->simulate(kind);
  });
  EXPECT_EQ(w->recorded_style().workspaces, desktop::kDockedChildWorkspaces);
}

TEST_F(WindowAppearance, FocusHandlerOfAWindowWithoutPanelLogsNotFound) {
  // "detached-note-…" windows are transparent but never panels.
  auto w = open("detached-note-7");
  on_main([&] {
    desktop::watch_panel_focus(t_.app(), w);
    w->simulate(shell::WindowEventKind::focused);
  });
  // The missing panel costs only the workspace part: transparency is still applied, and the failed
  // lookup leaves one log line.
  EXPECT_EQ(w->recorded_style().opaque, false);
  auto lines = sink_->lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].ends_with("Failed to reapply Space behavior to panel 'detached-note-7': PanelNotFound"));
}

// The handler outlives the call that installs it, so a strong pointer captured in it could keep
// the window alive after closing. Once the window is closed and the local pointer has left its
// block, no owner may remain.
TEST_F(WindowAppearance, FocusHandlerDoesNotKeepItsWindowAlive) {
  std::weak_ptr<shell::Window> weak;
  {
    auto w = open("help");
    on_main([&] { desktop::watch_panel_focus(t_.app(), w); });
    weak = w;
    on_main([&] { ASSERT_TRUE(w->close()); });
  }
  EXPECT_TRUE(weak.expired());
}

}  // namespace
}  // namespace vrix
