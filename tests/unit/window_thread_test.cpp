/*
 * Checks which threads may call a window's methods, using headless windows and a second thread.
 * Once a WindowThread is bound, calls from elsewhere abort in builds with assertions; after
 * unbind, or with no bound thread at all, calls from another thread go through.
 */
#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "headless/headless_desktop.hpp"

namespace vrix {
namespace {

// A window tied to the thread that constructs this struct, since the constructor itself calls
// bind().
struct BoundWindow {
  std::shared_ptr<shell::WindowThread> thread = std::make_shared<shell::WindowThread>();
  std::shared_ptr<headless::Window> window;
  BoundWindow() {
    shell::WindowOptions options;
    options.label = "listen";
    window = std::make_shared<headless::Window>(options, nullptr, std::make_shared<headless::Screens>(),
                                                std::make_shared<headless::Journal>(), thread);
    thread->bind();
  }
};

template <class F>
void on_other_thread(F f) {
  // Joins at once, so lambdas may capture the caller's locals by reference.
  std::thread(f).join();
}

TEST(WindowThreadDeathTest, AWindowMethodCalledOffTheMainThreadAbortsNamingIt) {
#ifdef NDEBUG
  GTEST_SKIP() << "builds without assertions log the call instead";
#endif
  // This style runs the test binary afresh for each death check instead of only forking, so the
  // child builds and binds its own BoundWindow.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  BoundWindow b;
  EXPECT_DEATH(on_other_thread([&] { (void)b.window->show(); }), "window method show called off the main thread");
  EXPECT_DEATH(on_other_thread([&] { (void)b.window->is_visible(); }), "window method is_visible called off the main thread");
  EXPECT_DEATH(on_other_thread([&] { (void)b.window->update_style({.opaque = false}); }), "window method update_style");
  EXPECT_DEATH(on_other_thread([&] { (void)b.window->set_position(1, 2); }), "window method set_position");
}

TEST(WindowThread, TheBoundThreadAndAnyThreadWithoutALoopMayCallWindows) {
  BoundWindow b;
  EXPECT_TRUE(b.window->show());
  EXPECT_TRUE(b.window->is_visible());
  // The loop has ended: nothing owns the windows any more, and teardown may run anywhere.
  b.thread->unbind();
  on_other_thread([&] { EXPECT_TRUE(b.window->hide()); });
  // A test's own window, made without a desktop, is never bound.
  headless::Window loose(shell::WindowOptions{}, nullptr);
  on_other_thread([&] { EXPECT_TRUE(loose.show()); });
}

}  // namespace
}  // namespace vrix
