// Unpacking update archives and swapping them in place of the program folder, with hostile archives.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <algorithm>
#include <map>

#include "update_archive.hpp"
#include "updater/install.hpp"

namespace vrix::updater {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using test::TarEntry;
using test::folder_tree;

// Gives each test a private folder tree with an old program installed in it. Tests pass archives
// through install() and compare the program folder with the snapshot in before, so one comparison
// shows whether a refused update changed anything.
class UpdaterInstall : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::temp_directory_path() / ("vrix-install-test-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    // The extra "opt" level separates two checks: what is left beside the program folder shows up
    // in opt, what climbed one level further shows up in root.
    location = InstallLocation{root / "opt" / "vrix", "vrix"};
    fs::create_directories(location.program_dir / "resources");
    write(location.program_dir / "vrix", "old program");
    fs::permissions(location.program_dir / "vrix", fs::perms::owner_all);
    write(location.program_dir / "resources" / "version.txt", "1.3.4");
    before = folder_tree(location.program_dir);
  }
  void TearDown() override { fs::remove_all(root); }

  // The temporary stream closes at the end of the statement, so the next call sees the whole file.
  // The parent folder has to exist, since a stream creates none.
  static void write(const fs::path& p, const std::string& content) {
    std::ofstream(p, std::ios::binary) << content;
  }

  // The steps depend on each other: the staging folder supplies the archive's path, and the
  // archive must be completely written before it is unpacked. The staging object is local, so it
  // is already destroyed when a test looks for files left behind.
  Result<void> install(const std::string& archive) {
    auto staging = StagingFolder::create(location);
    if (!staging) return fail(staging.error());
    write(staging->archive_path(), archive);
    return install_staged_archive(*staging, location);
  }

  // Nothing but the program folder (and, after an install, the previous version) is left beside it,
  // and nothing escaped above it.
  void expect_only_program_folder_left(bool installed = false) {
    std::vector<std::string> names;
    for (auto& e : fs::directory_iterator(root / "opt")) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    if (installed)
      EXPECT_THAT(names, ::testing::ElementsAre(".vrix.previous", "vrix"));
    else
      EXPECT_THAT(names, ::testing::ElementsAre("vrix"));
    std::vector<std::string> top;
    for (auto& e : fs::directory_iterator(root)) top.push_back(e.path().filename().string());
    EXPECT_THAT(top, ::testing::ElementsAre("opt"));
  }

  fs::path root;
  InstallLocation location;
  // Maps a relative path to its content; a symbolic link appears as "-> target".
  std::map<std::string, std::string> before;
};

TEST_F(UpdaterInstall, ReplacesTheProgramFolderWithTheArchiveContent) {
  // The second pass installs over the result of the first, so a folder that came from an update is
  // replaced too.
  for (bool gzip : {true, false}) {
    SCOPED_TRACE(gzip ? "gzip" : "plain tar");
    auto entries = test::program_entries(gzip ? "v-gz" : "v-tar");
    entries.push_back(test::tar_folder("lib"));
    // This name starts with "./" while the hard link below names the same file without it; both
    // spellings have to lead to one file.
    entries.push_back(test::tar_file("./lib/libfoo.so.1", "lib"));
    entries.push_back(test::tar_symlink("lib/libfoo.so", "libfoo.so.1"));
    entries.push_back(test::tar_symlink("lib/res", "../resources"));
    // A hard link names its target from the top of the archive, unlike a symbolic link, whose
    // target starts at the link's own folder.
    entries.push_back(test::tar_hardlink("lib/libfoo.copy", "lib/libfoo.so.1"));
    auto r = install(test::make_tar(entries, gzip));
    ASSERT_TRUE(r.has_value()) << r.error();

    auto now = folder_tree(location.program_dir);
    std::string marker = gzip ? "v-gz" : "v-tar";
    EXPECT_EQ(now.at("resources/version.txt"), marker);
    EXPECT_EQ(now.at("lib/libfoo.so"), "-> libfoo.so.1");
    EXPECT_EQ(now.at("lib/res"), "-> ../resources");
    EXPECT_EQ(now.at("lib/libfoo.copy"), "lib");
    EXPECT_EQ(now.size(), 8u) << "the old folder's files must not linger";
    auto mode = fs::status(location.program_dir / "vrix").permissions();
    EXPECT_NE(mode & fs::perms::owner_exec, fs::perms::none);
    expect_only_program_folder_left(true);
    // The previous version waits beside it until the new one has started, then goes.
    EXPECT_EQ(folder_tree(previous_version_folder(location)).size(), before.size());
    forget_previous_version(location);
    expect_only_program_folder_left();
    // In the next pass the kept previous version is the gzip one, so its size must be compared
    // with this tree and not with the fixture's.
    before = folder_tree(location.program_dir);
  }
}

// Going back uses up the kept version: the first call restores the old tree and leaves nothing
// beside it, so a second call has to fail.
TEST_F(UpdaterInstall, ANewVersionThatCannotStartGivesWayToThePreviousOne) {
  ASSERT_TRUE(install(test::make_tar(test::program_entries("broken"))).has_value());
  EXPECT_EQ(folder_tree(location.program_dir).at("resources/version.txt"), "broken");
  auto back = roll_back_to_previous_version(location);
  ASSERT_TRUE(back.has_value()) << back.error();
  EXPECT_EQ(folder_tree(location.program_dir), before);
  expect_only_program_folder_left();
  EXPECT_FALSE(roll_back_to_previous_version(location).has_value());  // nothing left to go back to
}

TEST_F(UpdaterInstall, OnlyAFolderThatIsTheProgramsOwnIsReplaced) {
  // A copy of the program among other files, as in ~/bin: none of them may go with an update.
  const fs::path bin = root / "home" / "bin";
  fs::create_directories(bin);
  write(bin / "vrix", "copied program");
  write(bin / "notes.txt", "a neighbour");
  const InstallLocation copied{bin, "vrix"};
  auto staging = StagingFolder::create(copied);
  ASSERT_FALSE(staging.has_value());
  EXPECT_THAT(staging.error().text, HasSubstr("is not the program's own"));
  EXPECT_EQ(folder_tree(bin).size(), 2u);

  // With the marker file, the folder is the program's own.
  write(bin / kProgramFolderMarker, "");
  auto marked = StagingFolder::create(copied);
  ASSERT_TRUE(marked.has_value()) << marked.error();
  // An archive that is no program folder itself is refused before anything is swapped.
  write(marked->archive_path(), test::make_tar({test::tar_file("vrix", "#!/bin/sh\n", 0755)}));
  auto r = install_staged_archive(*marked, copied);
  ASSERT_FALSE(r.has_value());
  EXPECT_THAT(r.error().text, HasSubstr("is not a program folder"));
  // The marker file makes three. The staging object is still alive here, so the count also shows
  // that staging happens outside the program folder.
  EXPECT_EQ(folder_tree(bin).size(), 3u);
}

// The expected modes are exact: 04755 and 02755 become 0755, and 0666 becomes 0664, which keeps
// writing for the group. With a umask of 022, merely creating the file would give 0644, so the
// modes have to be set explicitly.
TEST_F(UpdaterInstall, EntryModesLoseSetIdBitsAndWritingByEveryone) {
  auto entries = test::program_entries("modes");
  entries.push_back(test::tar_file("suid", "x", 04755));
  entries.push_back(test::tar_file("sgid", "x", 02755));
  entries.push_back(test::tar_file("open", "x", 0666));
  entries.push_back(test::tar_file("shared", "x", 0664));
  ASSERT_TRUE(install(test::make_tar(entries)).has_value());
  struct Case {
    const char* name;
    fs::perms mode;
  } cases[] = {{"suid", fs::perms(0755)}, {"sgid", fs::perms(0755)}, {"open", fs::perms(0664)}, {"shared", fs::perms(0664)}};
  for (const auto& c : cases) EXPECT_EQ(fs::status(location.program_dir / c.name).permissions(), c.mode) << c.name;
}

TEST_F(UpdaterInstall, RefusesEntriesThatEscapeAndLeavesTheProgramUntouched) {
  struct Case {
    const char* what;
    std::vector<TarEntry> extra;
    const char* error;
  };
  // Comparing path text is not enough for the cases with two links. "d/l1/.." reads as d, but l1
  // leads to the top folder, so the ".." after it climbs out. Likewise "d/up" pointing to ".."
  // seems to end at the top, but d is itself the top, so the link would end above it. By text
  // alone, "resources/../../evil" goes down one level and up two, ending one level above the
  // program folder.
  const Case cases[] = {
      {"absolute path", {test::tar_file("/tmp/vrix-escape", "x")}, "would land outside the program folder"},
      {"dot-dot at the start", {test::tar_file("../evil", "x")}, "would land outside the program folder"},
      {"dot-dot inside", {test::tar_file("resources/../../evil", "x")}, "would land outside the program folder"},
      {"link to an absolute path", {test::tar_symlink("etc", "/etc")}, "symbolic link pointing outside"},
      {"link climbing out", {test::tar_symlink("resources/up", "../../..")}, "symbolic link pointing outside"},
      {"link through another link",
       {test::tar_folder("d"), test::tar_symlink("d/l1", ".."), test::tar_symlink("l2", "d/l1/..")},
       "\"l2\" is a symbolic link pointing outside"},
      {"write through an inner link",
       {test::tar_symlink("d", "."), test::tar_symlink("d/up", "..")},
       "goes through the symbolic link \"d\""},
      {"hard link to a system file", {test::tar_hardlink("passwd", "/etc/passwd")}, "would land outside"},
      {"hard link climbing out", {test::tar_hardlink("x", "../../evil")}, "would land outside"},
      {"special file", {TarEntry{"pipe", TarEntry::Kind::fifo, "", 0644}}, "not a file, folder or link"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto entries = test::program_entries("new");
    entries.insert(entries.end(), c.extra.begin(), c.extra.end());
    // A good entry after the bad one shows that a later success does not hide the earlier error.
    entries.push_back(test::tar_file("zz-after.txt", "after"));
    auto r = install(test::make_tar(entries));
    ASSERT_FALSE(r.has_value());
    EXPECT_THAT(r.error().text, HasSubstr(c.error));
    EXPECT_EQ(folder_tree(location.program_dir), before);
    expect_only_program_folder_left();
    // This path lies outside root, where neither the tree comparison nor the clean-up would notice
    // a file.
    EXPECT_FALSE(fs::exists("/tmp/vrix-escape"));
  }
}

TEST_F(UpdaterInstall, RefusesArchivesThatAreNotAWholeProgram) {
  // Big enough that cutting it in half cuts into a file, not only into the trailing padding.
  std::string noise;
  // Unsigned arithmetic wraps around, and the fixed seed gives the same bytes on every run. Such
  // noise hardly compresses, so the archive stays near 256 KiB even with gzip and its midpoint
  // falls inside this file.
  for (unsigned i = 0, x = 12345; i < 256 * 1024; ++i) noise += static_cast<char>((x = x * 1103515245 + 12345) >> 16);
  auto entries = test::program_entries("new");
  entries.push_back(test::tar_file("resources/big.bin", noise));
  std::string good = test::make_tar(entries);
  struct Case {
    const char* what;
    std::string archive;
    const char* error;
  };
  // A program file that is missing, not executable or really a folder gives the same message. A
  // cut-off archive is "damaged", while bytes that were never an archive "cannot be read".
  const Case cases[] = {
      {"no program file", test::make_tar({test::tar_file("readme.txt", "hello")}), "holds no program file \"vrix\""},
      {"program not executable", test::make_tar({test::tar_file("vrix", "x", 0644)}), "holds no program file"},
      {"program is a folder", test::make_tar({test::tar_folder("vrix")}), "holds no program file"},
      {"empty archive", test::make_tar({}), "empty"},
      {"truncated download", good.substr(0, good.size() / 2), "damaged"},
      {"not an archive", std::string(4096, 'x'), "cannot be read"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = install(c.archive);
    ASSERT_FALSE(r.has_value());
    EXPECT_THAT(r.error().text, HasSubstr(c.error));
    EXPECT_EQ(folder_tree(location.program_dir), before);
    expect_only_program_folder_left();
  }
}

TEST_F(UpdaterInstall, LeftoversOfAnInterruptedInstallAreRemoved) {
  fs::create_directories(root / "opt" / ".vrix.update-AbC123" / "program");
  write(root / "opt" / ".vrix.update-AbC123" / "update.tar", "half a download");
  // Clean-up has to go by the name of the staging folders; a file that merely lies beside the
  // program must survive.
  write(root / "opt" / "neighbour.txt", "not ours");
  auto r = install(test::make_tar(test::program_entries("new")));
  ASSERT_TRUE(r.has_value()) << r.error();
  std::vector<std::string> names;
  for (auto& e : fs::directory_iterator(root / "opt")) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_THAT(names, ::testing::ElementsAre(".vrix.previous", "neighbour.txt", "vrix"));
}

TEST_F(UpdaterInstall, MissingProgramFolderIsAClearError) {
  location.program_dir = root / "nowhere" / "vrix";
  auto r = install(test::make_tar(test::program_entries("new")));
  ASSERT_FALSE(r.has_value());
  EXPECT_THAT(r.error().text, HasSubstr("does not exist"));
}

}  // namespace
}  // namespace vrix::updater
