// The log file and its rotation, with the time of each line given by the test.
#include "base/log_file.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "test_app.hpp"

namespace vrix {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;
using Time = std::chrono::system_clock::time_point;

// 2025-03-14 08:05:09 UTC
const Time kT0 = Time(seconds(1741939509));

std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> names(const std::vector<fs::path>& paths) {
  std::vector<std::string> out;
  for (const auto& p : paths) out.push_back(p.filename().string());
  return out;
}

struct LogDir {
  fs::path dir = test::make_temp_root() / "logs";
  std::shared_ptr<log::RotatingFileSink> open(std::uintmax_t max_bytes, Time now = kT0) {
    auto s = log::RotatingFileSink::open({.directory = dir, .product = "Vrix", .max_bytes = max_bytes, .now = [now] {
                                            return now;
                                          }});
    if (!s) throw std::runtime_error(s.error().text);
    return *s;
  }
  void touch(const std::string& name, std::string content = "old\n") {
    fs::create_directories(dir);
    std::ofstream(dir / name) << content;
  }
};

TEST(LogFile, RotationSuffixIsTheUtcDateAndTime) {
  EXPECT_EQ(log::rotation_suffix(kT0), "_2025-03-14_08-05-09");
  EXPECT_EQ(log::rotation_suffix(Time(seconds(0))), "_1970-01-01_00-00-00");
}

TEST(LogFile, LinesAreAppendedUntilTheNextWouldPassTheLimit) {
  LogDir d;
  auto sink = d.open(30);
  std::string line(14, 'a');  // 15 bytes with its newline
  sink->write(kT0, line);
  sink->write(kT0, line);  // exactly 30: still fits
  EXPECT_TRUE(sink->rotated_files().empty());
  EXPECT_EQ(read(d.dir / "Vrix.log"), line + "\n" + line + "\n");
  sink->write(kT0 + seconds(1), "b");
  EXPECT_EQ(names(sink->rotated_files()), std::vector<std::string>{"Vrix_2025-03-14_08-05-10.log"});
  EXPECT_EQ(read(d.dir / "Vrix_2025-03-14_08-05-10.log"), line + "\n" + line + "\n");
  EXPECT_EQ(read(d.dir / "Vrix.log"), "b\n");
}

TEST(LogFile, AnOversizedLineGoesIntoAnEmptyFileWithoutRotating) {
  LogDir d;
  auto sink = d.open(10);
  sink->write(kT0, std::string(50, 'x'));
  EXPECT_TRUE(sink->rotated_files().empty());
  sink->write(kT0, "y");
  EXPECT_EQ(sink->rotated_files().size(), 1u);
}

TEST(LogFile, ARotatedNameThatIsTakenIsFirstRenamedWithBak) {
  LogDir d;
  auto sink = d.open(10);
  sink->write(kT0, "first line");
  sink->write(kT0, "second line");  // rotates at kT0
  sink->write(kT0, "third line");   // rotates at kT0 again: the same name
  EXPECT_EQ(read(d.dir / "Vrix_2025-03-14_08-05-09.log.bak"), "first line\n");
  EXPECT_EQ(read(d.dir / "Vrix_2025-03-14_08-05-09.log"), "second line\n");
  EXPECT_EQ(read(d.dir / "Vrix.log"), "third line\n");
}

// A peer that floods error lines rotates the log many times a second: the ".bak" files count among
// the rotated ones, and the folder never holds more than the current file and three rotated ones.
TEST(LogFile, RotationsWithinOneSecondKeepTheBoundWhateverTheirNames) {
  LogDir d;
  auto sink = d.open(10);
  for (int second = 0; second < 4; ++second)
    for (int i = 0; i < 5; ++i) sink->write(kT0 + seconds(second), fmt::format("line {} {}", second, i));
  std::size_t files = 0;
  for (const auto& entry : fs::directory_iterator(d.dir)) files += entry.is_regular_file() ? 1 : 0;
  EXPECT_EQ(names(sink->rotated_files()),
            (std::vector<std::string>{"Vrix_2025-03-14_08-05-12.log.bak", "Vrix_2025-03-14_08-05-12.log"}));
  EXPECT_EQ(files, 3u);
  EXPECT_EQ(read(d.dir / "Vrix_2025-03-14_08-05-12.log.bak"), "line 3 2\n");
  EXPECT_EQ(read(d.dir / "Vrix_2025-03-14_08-05-12.log"), "line 3 3\n");
  EXPECT_EQ(read(d.dir / "Vrix.log"), "line 3 4\n");
  // At start-up the bound holds over ".bak" files too, the oldest going first.
  d.touch("Vrix_2020-01-01_00-00-00.log.bak");
  d.touch("Vrix_2021-01-01_00-00-00.log");
  auto again = d.open(10, kT0 + seconds(10));
  EXPECT_EQ(names(again->rotated_files()), (std::vector<std::string>{"Vrix_2021-01-01_00-00-00.log",
                                                                     "Vrix_2025-03-14_08-05-12.log.bak",
                                                                     "Vrix_2025-03-14_08-05-12.log"}));
}

TEST(LogFile, OnlyTheThreeNewestRotatedFilesRemain) {
  LogDir d;
  // Out of order on purpose: age is read from the names, not from the directory order.
  for (const char* n : {"Vrix_2025-03-10_00-00-00.log", "Vrix_2024-12-31_23-59-59.log", "Vrix_2025-03-12_00-00-00.log",
                        "Vrix_2025-03-11_00-00-00.log", "Vrix_2025-01-01_00-00-00.log"})
    d.touch(n);
  d.touch("Vrix_notadate.log");
  d.touch("Other_2020-01-01_00-00-00.log");
  auto sink = d.open(10);
  // At start-up: the three newest.
  EXPECT_EQ(names(sink->rotated_files()), (std::vector<std::string>{"Vrix_2025-03-10_00-00-00.log",
                                                                    "Vrix_2025-03-11_00-00-00.log",
                                                                    "Vrix_2025-03-12_00-00-00.log"}));
  // Before a rotation: two are kept, so with the new one there are three again.
  sink->write(kT0, "0123456789");
  sink->write(kT0, "next");
  EXPECT_EQ(names(sink->rotated_files()), (std::vector<std::string>{"Vrix_2025-03-11_00-00-00.log",
                                                                    "Vrix_2025-03-12_00-00-00.log",
                                                                    "Vrix_2025-03-14_08-05-09.log"}));
  // Files that are not rotated logs of this product are never touched.
  EXPECT_TRUE(fs::exists(d.dir / "Vrix_notadate.log"));
  EXPECT_TRUE(fs::exists(d.dir / "Other_2020-01-01_00-00-00.log"));
}

TEST(LogFile, AFullFileFoundAtStartIsRotatedFirst) {
  LogDir d;
  d.touch("Vrix.log", std::string(10, 'z'));
  auto sink = d.open(10, kT0 + seconds(60));
  EXPECT_EQ(names(sink->rotated_files()), std::vector<std::string>{"Vrix_2025-03-14_08-06-09.log"});
  EXPECT_EQ(read(d.dir / "Vrix.log"), "");
  // A file below the limit is appended to instead.
  LogDir e;
  e.touch("Vrix.log", "kept\n");
  auto s2 = e.open(10);
  s2->write(kT0, "ab");
  EXPECT_TRUE(s2->rotated_files().empty());
  EXPECT_EQ(read(e.dir / "Vrix.log"), "kept\nab\n");
}

TEST(LogFile, TheLoggerWritesFormattedLinesToTheFile) {
  LogDir d;
  auto sink = d.open(1'000'000);
  log::set_sink(sink);
  log::set_console(log::Console::none);
  log::set_time_source([] { return kT0; });
  log::warn("app_lib::shortcuts", "Failed to register default shortcut '{}' ({}): {}", "hide", "CommandOrControl+Shift+H",
            "Shortcut 'CommandOrControl+Shift+H' is already in use");
  log::debug("app_lib", "dropped");
  log::info("app_lib::realtime", "[realtime][start] x={}", 1);
  log::set_sink(nullptr);
  log::set_time_source(nullptr);
  log::set_console(log::Console::stdout_stream);
  EXPECT_EQ(read(d.dir / "Vrix.log"),
            "[2025-03-14][08:05:09][app_lib::shortcuts][WARN] Failed to register default shortcut 'hide' "
            "(CommandOrControl+Shift+H): Shortcut 'CommandOrControl+Shift+H' is already in use\n"
            "[2025-03-14][08:05:09][app_lib::realtime][INFO] [realtime][start] x=1\n");
}

}  // namespace
}  // namespace vrix
