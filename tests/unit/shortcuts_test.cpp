// Accelerator texts, and the X11 key grabs on the test display (skipped without one).
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>

#include "shortcuts/accelerator.hpp"
#include "shortcuts/shortcut_backend.hpp"

namespace vrix::platform {
namespace {

// Parsing ignores letter case and spaces around the plus, and folds aliases: CmdOrCtrl becomes
// Control, Option becomes Alt, Meta becomes Super. to_string then writes modifiers in a fixed
// order, so "shift+ctrl+l" comes back as "Control+Shift+L".
TEST(Accelerator, NamesOfTheSameKeysParseToTheSameCombination) {
  struct Case {
    const char* text;
    const char* canonical;
  };
  const Case cases[] = {
      {"CommandOrControl+Shift+L", "Control+Shift+L"},
      {"shift+ctrl+l", "Control+Shift+L"},
      {"CmdOrCtrl + Shift + l", "Control+Shift+L"},
      {"CommandOrControl+Shift+Up", "Control+Shift+Up"},
      {"Alt+ArrowDown", "Alt+Down"},
      {"Super+F12", "Super+F12"},
      {"Option+Space", "Alt+Space"},
      {"K", "K"},
      {"Control+Alt+Shift+Meta+7", "Control+Alt+Shift+Super+7"},
  };
  for (const auto& c : cases) {
    auto combo = parse_accelerator(c.text);
    // Stops the test on a failed parse, because the next line dereferences the result.
    ASSERT_TRUE(combo) << c.text << ": " << combo.error();
    EXPECT_EQ(to_string(*combo), c.canonical) << c.text;
  }
}

TEST(Accelerator, MalformedTextsAreRefusedWithTheirReason) {
  struct Case {
    const char* text;
    const char* reason;
  };
  // F0 and F25 lie just outside the accepted function keys. 2147483648 is one more than a signed
  // 32-bit integer holds and the longer number exceeds 64 bits, so both must be refused and not
  // wrap round to a valid key.
  const Case cases[] = {
      {"", "empty part"},
      {"Shift+", "empty part"},
      {"Shift", "no key"},
      {"Shift+A+B", "more than one key"},
      {"A+Shift", "a modifier follows the key"},
      {"Shift+Nope", "unknown key \"Nope\""},
      {"F25", "unknown key"},
      {"F0", "unknown key"},
      {"CommandOrControl+F2147483648", "unknown key \"F2147483648\""},
      {"F99999999999999999999999999", "unknown key"},
      {"Shift+F-1", "unknown key"},
  };
  for (const auto& c : cases) {
    auto combo = parse_accelerator(c.text);
    ASSERT_FALSE(combo) << c.text;
    // Searches for a substring, so a row may give just the start of the reason.
    EXPECT_NE(combo.error().text.find(c.reason), std::string::npos) << c.text << ": " << combo.error();
  }
}

// Collects what a backend reports.
struct Presses {
  // Guards seen, so the listener may run on a different thread from the waiting test.
  std::mutex m;
  std::condition_variable cv;
  std::vector<std::pair<std::string, ShortcutState>> seen;
  // The returned function captures this, so it is usable only while this object exists.
  ShortcutListener listener() {
    return [this](const KeyCombo& c, ShortcutState s) {
      std::lock_guard l(m);
      seen.emplace_back(to_string(c), s);
      cv.notify_all();
    };
  }
  // n is the total since construction, not the number of new reports. Reports that came before the
  // call count at once, and false means the limit passed first.
  bool wait_for(std::size_t n, std::chrono::milliseconds limit = std::chrono::seconds(3)) {
    std::unique_lock l(m);
    return cv.wait_for(l, limit, [&] { return seen.size() >= n; });
  }
};

class X11Shortcuts : public testing::Test {
 protected:
  void SetUp() override {
    // A skip raised in SetUp also keeps the test body from running, so backend is not used while
    // null.
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs the test display (scripts/test-services.sh)";
    backend = open_x11_shortcut_backend();
    ASSERT_TRUE(backend);
  }
  std::shared_ptr<ShortcutBackend> backend;
};

TEST_F(X11Shortcuts, AGrabbedCombinationReportsItsPressAndRelease) {
  Presses p;
  backend->set_listener(p.listener());
  ASSERT_TRUE(backend->grab(*parse_accelerator("CommandOrControl+Shift+F7")));
  // One xdotool key command sends both press and release, hence the wait for two reports.
  ASSERT_EQ(std::system("xdotool key ctrl+shift+F7"), 0);
  ASSERT_TRUE(p.wait_for(2));
  EXPECT_EQ(p.seen[0], (std::pair<std::string, ShortcutState>{"Control+Shift+F7", ShortcutState::pressed}));
  EXPECT_EQ(p.seen[1], (std::pair<std::string, ShortcutState>{"Control+Shift+F7", ShortcutState::released}));
  // Other modifiers are another combination.
  ASSERT_EQ(std::system("xdotool key ctrl+F7"), 0);
  ASSERT_TRUE(backend->ungrab(*parse_accelerator("CommandOrControl+Shift+F7")));
  ASSERT_EQ(std::system("xdotool key ctrl+shift+F7"), 0);
  // Two reports are already stored, so a third would mean that either ctrl+F7 or the combination
  // released by ungrab was still reported. The short limit is spent in full whenever the test
  // passes.
  EXPECT_FALSE(p.wait_for(3, std::chrono::milliseconds(300)));
}

TEST_F(X11Shortcuts, ACombinationHeldByAnotherClientIsRefused) {
  // A second backend plays the other program, so the conflict needs no extra process.
  auto other = open_x11_shortcut_backend();
  ASSERT_TRUE(other);
  auto combo = *parse_accelerator("Alt+Shift+F8");
  ASSERT_TRUE(other->grab(combo));
  auto r = backend->grab(combo);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "the key combination Alt+Shift+F8 is held by another program");
  ASSERT_TRUE(other->ungrab(combo));
  // The earlier refusal leaves nothing behind: once the holder lets go, the same backend can grab
  // the combination.
  EXPECT_TRUE(backend->grab(combo));
}

}  // namespace
}  // namespace vrix::platform
