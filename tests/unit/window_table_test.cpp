/*
 * Walks the window table itself and its lookups from label to row, label to role, role to labels,
 * and row to build options. The first test covers whatever rows the table holds, while the others
 * pin chosen labels and orders, so adding or moving an onboarding, docked or overlay window means
 * updating the expected lists too.
 */
#include "desktop/window_table.hpp"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace vrix::desktop {
namespace {

TEST(WindowTable, EveryLabelIsListedOnceAndFindsItsOwnRow) {
  std::set<std::string> seen;
  for (const auto& entry : kWindowTable) {
    EXPECT_TRUE(seen.insert(entry.label).second) << entry.label << " is listed twice";
    // Compares addresses, so a copy of the row or another row with equal fields would fail.
    EXPECT_EQ(find_window_entry(entry.label), &entry) << entry.label;
    if (!entry.defaults) continue;
    const auto options = window_options(entry, entry.label);
    EXPECT_EQ(options.label, entry.label);
    EXPECT_TRUE(options.content_protected) << entry.label;
  }
}

TEST(WindowTable, LabelsResolveToTheirRoles) {
  struct Case {
    std::string label;
    std::optional<WindowRole> role;
  };
  // The last five cases probe matching: the bare prefix counts as a detached note, a cut prefix
  // does not, and letter case matters.
  const std::vector<Case> cases = {
      {"main", WindowRole::bar},
      {"update", WindowRole::onboarding},
      {"context", WindowRole::docked},
      {"practice", WindowRole::overlay},
      {"detached-note-abc-1", WindowRole::detached_note},
      {"detached-note-", WindowRole::detached_note},
      {"detached-not", std::nullopt},
      {"Main", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(window_role(c.label), c.role) << c.label;
}

TEST(WindowTable, TheOrderOfTheOnboardingAndOverlayWindowsIsTheOrderTheProgramWalks) {
  // Vectors of const char* compare pointers, not text, so the table must hold these very
  // constants.
  EXPECT_EQ(window_labels(WindowRole::onboarding), (std::vector<const char*>{kAuthWindow, kPermissionsWindow, kUpdateWindow}));
  EXPECT_EQ(window_labels(WindowRole::docked), (std::vector<const char*>{kListenWindow, kContextWindow, kInputWindow}));
  EXPECT_EQ(window_labels(WindowRole::overlay),
            (std::vector<const char*>{kPanelWindow, kNotesWindow, kHelpWindow, kPracticeWindow}));
}

TEST(WindowTable, ALabelWithoutOptionsIsAWiringMistake) {
  EXPECT_THROW(window_options("nowhere"), std::logic_error);
  EXPECT_THROW(window_options(kContextWindow), std::logic_error);  // referred to, never built here
  const auto note = window_options(*find_window_entry(kDetachedNotePrefix), "detached-note-7");
  EXPECT_EQ(note.label, "detached-note-7");
  EXPECT_TRUE(note.resizable && note.visible && note.transparent && !note.decorations);
}

}  // namespace
}  // namespace vrix::desktop
