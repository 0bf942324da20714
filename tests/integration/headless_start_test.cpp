// Start-up of the real program in `--headless` mode: its files, a second launch, a failed setup.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "temp_dirs.hpp"
#include "wait.hpp"

namespace {

namespace fs = std::filesystem;

fs::path temp_dir() {
  fs::path dir = vrix::test::make_temp_dir("vrix-start-");
  fs::create_directories(fs::path(dir) / "run");
  ::chmod((fs::path(dir) / "run").c_str(), 0700);
  return dir;
}

std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The answer lines of a run's standard output, without its event lines.
std::string answers(const fs::path& p) {
  std::istringstream lines(read(p));
  std::string out;
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("{\"event\":", 0) != 0) out += line + "\n";
  return out;
}

const std::string kProgram = std::string(VRIX_BINARY_DIR) + "/src/vrix";

std::string command(const fs::path& dir, const std::string& data_home, const std::string& tag,
                    const std::string& exe = kProgram) {
  return "env XDG_DATA_HOME=" + data_home + " XDG_STATE_HOME=" + (dir / "state").string() +
         " XDG_RUNTIME_DIR=" + (dir / "run").string() + " " + exe + " --headless >" + (dir / (tag + ".out")).string() +
         " 2>" + (dir / (tag + ".err")).string();
}

int run(const std::string& cmd, const std::string& input) {
  FILE* p = popen(cmd.c_str(), "w");
  fputs(input.c_str(), p);
  return pclose(p);
}

TEST(HeadlessStart, AFreshStartCreatesTheDatabasesAndTheLogFile) {
  auto dir = temp_dir();
  int status = run(command(dir, (dir / "data").string(), "a"), "{\"id\":1,\"cmd\":\"get_settings\"}\n");
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  for (auto f : {"notes.db", "resume.db", "conversations.db", "usage-outbox.db"})
    EXPECT_TRUE(fs::exists(dir / "data" / "app.vrix.desktop" / f)) << f;
  EXPECT_FALSE(fs::exists(dir / "data" / "app.vrix.desktop" / "vrix-settings.json"));
  EXPECT_TRUE(fs::exists(dir / "state" / "app.vrix.desktop" / "logs" / "Vrix.log"));
  EXPECT_EQ(answers(dir / "a.out").rfind("{\"id\":1,\"ok\":{\"audioSource\":\"system\",", 0), 0u) << answers(dir / "a.out");
}

TEST(HeadlessStart, SettingsAreSavedStrictlyThroughTheLineProtocol) {
  auto dir = temp_dir();
  int status = run(command(dir, (dir / "data").string(), "a"),
                   "{\"id\":1,\"cmd\":\"save_settings\",\"args\":{\"settings\":{\"audioSource\":\"mic\",\"audioSource\":\"system\"}}}\n"
                   "{\"id\":2,\"cmd\":\"save_settings\",\"args\":{\"settings\":[\"mic\"]}}\n"
                   "{\"id\":3,\"cmd\":\"get_settings\"}\n");
  ASSERT_TRUE(WIFEXITED(status));
  std::istringstream lines(answers(dir / "a.out"));
  std::string l1, l2, l3;
  std::getline(lines, l1);
  std::getline(lines, l2);
  std::getline(lines, l3);
  EXPECT_EQ(l1.rfind("{\"id\":1,\"err\":\"invalid args `settings` for command `save_settings`: ", 0), 0u) << l1;
  EXPECT_EQ(l2, "{\"id\":2,\"ok\":null}");
  EXPECT_EQ(l3.rfind("{\"id\":3,\"ok\":{\"audioSource\":\"mic\",\"qualityMode\":\"balanced\",", 0), 0u) << l3;
  auto file = read(dir / "data" / "app.vrix.desktop" / "vrix-settings.json");
  EXPECT_NE(file.find("\"audioSource\": \"mic\""), std::string::npos) << file;
}

TEST(HeadlessStart, ASecondLaunchHandsOverAndExitsZeroWithoutServingAnything) {
  auto dir = temp_dir();
  FILE* first = popen(command(dir, (dir / "data").string(), "first").c_str(), "w");
  auto socket = dir / "run" / "app.vrix.desktop_si.sock";
  ASSERT_TRUE(vrix::test::wait_until([&] { return fs::exists(socket); })) << "the first instance to listen on " << socket;

  auto started = std::chrono::steady_clock::now();
  int status = run(command(dir, (dir / "data").string(), "second"), "{\"id\":1,\"cmd\":\"get_version\"}\n");
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  EXPECT_EQ(answers(dir / "second.out"), "");  // no event loop, no answers

  // The first instance still serves its own requests.
  fputs("{\"id\":7,\"cmd\":\"get_version\"}\n", first);
  int first_status = pclose(first);
  ASSERT_TRUE(WIFEXITED(first_status));
  EXPECT_EQ(WEXITSTATUS(first_status), 0);
  EXPECT_EQ(answers(dir / "first.out"), "{\"id\":7,\"ok\":\"1.3.4\"}\n");
  EXPECT_FALSE(fs::exists(socket));
}

// The program at `exe` in headless mode on `dir`'s folders, answering one request at a time, with
// the libraries of the running process at hand.
class Running {
 public:
  Running(const fs::path& dir, const std::string& exe) : dir_(dir) {
    // The shell hands its process to the program, so the process id written is the program's.
    const std::string cmd = command(dir, (dir / "data").string(), "a", exe);
    in_ = popen(("echo $$ >" + (dir / "pid").string() + "; exec " + cmd).c_str(), "w");
  }
  ~Running() {
    if (in_) pclose(in_);
  }
  // Sends a request and waits for the program's answer to it.
  bool ask(int id, const std::string& cmd) {
    fputs(("{\"id\":" + std::to_string(id) + ",\"cmd\":\"" + cmd + "\"}\n").c_str(), in_);
    fflush(in_);
    const std::string answer = "{\"id\":" + std::to_string(id) + ",";
    return vrix::test::wait_until([&] { return answers(dir_ / "a.out").find(answer) != std::string::npos; },
                                  std::chrono::seconds(30));
  }
  std::string maps() const {
    const std::string pid = read(dir_ / "pid");
    return read(fs::path("/proc") / pid.substr(0, pid.find('\n')) / "maps");
  }
  // Waits until the process maps `file`.
  bool maps_hold(const fs::path& file) const {
    return vrix::test::wait_until([&] { return maps().find(file.string()) != std::string::npos; },
                                  std::chrono::seconds(30));
  }
  std::string output() const { return read(dir_ / "a.out") + read(dir_ / "a.err"); }

 private:
  fs::path dir_;
  FILE* in_ = nullptr;
};

// A start maps only what every start needs: the windows, the devices, the keychain, the display, the
// update archives, Unicode's tables and the Word reader come as modules, loaded when first used.
TEST(HeadlessStart, LoadsOnlyWhatEveryStartNeeds) {
  auto dir = temp_dir();
  Running program(dir, kProgram);
  // Once the answer is written the program has started all the way; its libraries are mapped.
  ASSERT_TRUE(program.ask(1, "get_settings")) << "the program to answer its first request\n" << program.output();
  const std::string maps = program.maps();
  EXPECT_NE(maps.find("libsqlite3"), std::string::npos) << "the maps of the running program were not read";
  for (const char* library : {"libgtk-3", "libwebkit2gtk", "libjavascriptcoregtk", "libvrix-desktop", "libpulse",
                              "libsndfile", "libsecret-1", "libglib-2.0", "libX11", "libXrandr", "libarchive", "libicuuc",
                              "libzip", "libpugixml", "libvrix-"})
    EXPECT_EQ(maps.find(library), std::string::npos) << library << " is loaded";
}

// The program finds its modules where the build writes them and where an installation puts them
// (<prefix>/bin/vrix, <prefix>/resources), and loads each with its first use.
TEST(HeadlessStart, ABackendsModuleIsLoadedWithItsFirstUse) {
  auto installed = vrix::test::make_temp_dir("vrix-installed-");
  fs::create_directories(installed / "bin");
  fs::copy_file(fs::path(VRIX_BINARY_DIR) / "src" / "vrix", installed / "bin" / "vrix");
  fs::copy(fs::path(VRIX_BINARY_DIR) / "resources", installed / "resources", fs::copy_options::recursive);
  struct Case {
    const char* layout;
    fs::path exe;
  };
  const Case cases[] = {{"build tree", fs::path(VRIX_BINARY_DIR) / "src" / "vrix"},
                        {"installed", installed / "bin" / "vrix"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.layout);
    const fs::path modules = c.exe.parent_path().parent_path() / "resources";
    auto dir = temp_dir();
    Running program(dir, c.exe.string());
    ASSERT_TRUE(program.ask(1, "get_settings")) << program.output();
    EXPECT_EQ(program.maps().find("libvrix-audio.so"), std::string::npos);
    // Asking for the microphone asks the sound server, through the audio module.
    ASSERT_TRUE(program.ask(2, "get_microphone_status")) << program.output();
    // The answer may come first: the sound server is asked on a pool, within a limit.
    EXPECT_TRUE(program.maps_hold(modules / "libvrix-audio.so")) << program.maps();
    EXPECT_EQ(program.maps().find("libvrix-x11.so"), std::string::npos);
    // Whether the screen may be read asks the X display, through the X11 module.
    ASSERT_TRUE(program.ask(3, "request_screen_capture_access")) << program.output();
    EXPECT_TRUE(program.maps_hold(modules / "libvrix-x11.so")) << program.maps();
  }
}

TEST(HeadlessStart, AnUnusableDataDirectoryEndsStartUpWithTheSetupTexts) {
  auto dir = temp_dir();
  std::ofstream(dir / "not-a-dir") << "x";
  int status = run(command(dir, (dir / "not-a-dir").string(), "a"), "{\"id\":1,\"cmd\":\"get_version\"}\n");
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 101);
  EXPECT_NE(read(dir / "a.err").find("Vrix could not start: Not a directory"), std::string::npos) << read(dir / "a.err");
  EXPECT_EQ(answers(dir / "a.out"), "");
}

// A log folder that cannot be made (a read-only home, say) ends both programs with the failure's
// status and a message about the folder; the desktop program does not stay running without a window.
TEST(HeadlessStart, ALogFolderThatCannotBeMadeEndsEitherProgram) {
  for (bool desktop : {false, true}) {
    SCOPED_TRACE(desktop ? "desktop" : "headless");
    if (desktop && !std::getenv("DISPLAY")) GTEST_SKIP() << "the desktop program needs a display";
    auto dir = temp_dir();
    std::ofstream(dir / "state") << "x";  // the state folder, where the logs go, is a file
    std::string cmd = command(dir, (dir / "data").string(), "a");
    // The desktop program: the same command without --headless, limited in time so that a program
    // that stays running fails the test instead of holding it.
    if (desktop) cmd = "timeout 60 " + cmd.replace(cmd.find(" --headless"), 11, "");
    int status = run(cmd, "");
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 101);
    const std::string err = read(dir / "a.err");
    EXPECT_NE(err.find("Vrix could not start: failed to create the log directory " + (dir / "state").string()),
              std::string::npos)
        << err;
    EXPECT_EQ(err.find("setup hook"), std::string::npos) << err;
    EXPECT_EQ(err.find("plug-in"), std::string::npos) << err;
    EXPECT_EQ(err.find("CRITICAL"), std::string::npos) << err;
  }
}

}  // namespace
