#include "process/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "fake_capture_dir.hpp"
#include "process/process_spawner.hpp"
#include "wait.hpp"

namespace vrix {
namespace {

using platform::ChildProcess;

// Everything the fd yields until its end, or until `timeout` passes.
std::string read_all(int fd, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  std::string out;
  auto until = std::chrono::steady_clock::now() + timeout;
  char buf[4096];
  while (std::chrono::steady_clock::now() < until) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

TEST(ChildProcess, PassesArgumentsAndPipesBothStreams) {
  test::FakeCaptureDir dir({"--stderr", "hello\\n", "--value", "258", "--max-bytes", "6", "--exit-after-ms", "100"});
  auto child = ChildProcess::spawn(dir.executable().string(), {"--sample-rate", "24000"});
  ASSERT_TRUE(child) << child.error();
  auto out = child->take_stdout();
  auto err = child->take_stderr();
  ASSERT_TRUE(out);
  ASSERT_TRUE(err);
  EXPECT_EQ(read_all(out.get()), std::string("\x02\x01\x02\x01\x02\x01", 6));
  EXPECT_EQ(read_all(err.get()), "hello\n");
  auto exit = child->wait();
  EXPECT_EQ(exit.code, 0);
  EXPECT_EQ(dir.received_argv(), (std::vector<std::string>{"--sample-rate", "24000"}));
}

TEST(ChildProcess, MissingProgramFailsWithTheSystemText) {
  auto child = ChildProcess::spawn("/nonexistent/native-bin/audiotee", {});
  ASSERT_FALSE(child);
  EXPECT_EQ(child.error(), "No such file or directory");
}

TEST(ChildProcess, ReportsExitCodeAndSignal) {
  auto a = ChildProcess::spawn("/bin/sh", {"-c", "exit 3"});
  ASSERT_TRUE(a);
  EXPECT_EQ(a->wait().code, 3);
  auto b = ChildProcess::spawn("/bin/sh", {"-c", "sleep 30"});
  ASSERT_TRUE(b);
  EXPECT_TRUE(b->running());
  auto exit = b->kill_and_wait();
  EXPECT_EQ(exit.signal, SIGKILL);
  EXPECT_FALSE(b->running());
}

// A descriptor opened without close-on-exec anywhere in the program must not reach the child.
TEST(ChildProcess, ChildInheritsOnlyTheStandardDescriptors) {
  int leaked = ::open("/dev/null", O_RDONLY);  // deliberately without O_CLOEXEC
  ASSERT_GE(leaked, 3);
  auto child = ChildProcess::spawn("/bin/sh", {"-c", "ls /proc/$$/fd"});
  ::close(leaked);
  ASSERT_TRUE(child) << child.error();
  auto out = child->take_stdout();
  std::string listing = read_all(out.get());
  child->wait();
  EXPECT_EQ(listing, "0\n1\n2\n");
}

TEST(ChildProcess, ChildrenGetTheEnvironmentWithoutTheProgramsSecrets) {
  ::setenv("VRIX_DEV_AUTH_TOKEN", "secret-token", 1);
  ::setenv("VRIX_CHILD_ENV_MARKER", "kept", 1);
  auto child = ChildProcess::spawn("/usr/bin/env", {});
  ::unsetenv("VRIX_DEV_AUTH_TOKEN");
  ::unsetenv("VRIX_CHILD_ENV_MARKER");
  ASSERT_TRUE(child) << child.error();
  auto out = child->take_stdout();
  std::string env = read_all(out.get());
  child->wait();
  EXPECT_EQ(env.find("secret-token"), std::string::npos) << env;
  EXPECT_NE(env.find("VRIX_CHILD_ENV_MARKER=kept\n"), std::string::npos);
  EXPECT_NE(env.find("PATH="), std::string::npos);
}

TEST(ChildProcess, DroppingTheHandleKillsAndReapsTheChild) {
  test::FakeCaptureDir dir({"--tone", "440"});
  pid_t pid = 0;
  {
    auto child = ChildProcess::spawn(dir.executable().string(), {"--sample-rate", "24000"});
    ASSERT_TRUE(child);
    pid = dir.pid();
    ASSERT_GT(pid, 0);
    EXPECT_FALSE(test::FakeCaptureDir::gone(pid));
  }
  EXPECT_TRUE(test::FakeCaptureDir::gone(pid));
}

// The pid a shell child wrote into `file`, once it has; 0 when it has not within the wait.
pid_t pid_written_to(const std::filesystem::path& file) {
  pid_t pid = 0;
  test::wait_until([&] {
    std::ifstream in(file);
    return static_cast<bool>(in >> pid) && pid > 0;
  }, std::chrono::seconds(10));
  return pid;
}

// A child started to outlive its start is left running (not killed like a dropped handle's) and is
// reaped once it ends, so that it never stays behind as a zombie of this program.
TEST(ProcessSpawner, AChildStartedToBeReapedRunsOnAndLeavesNoZombie) {
  const auto dir = std::filesystem::temp_directory_path() / ("vrix-reap-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  struct Case {
    const char* name;
    const char* script;  // writes the shell's pid to $1 first
    bool still_running;  // the child is still running once its pid is known; it is killed then
  };
  const Case cases[] = {
      {"ends at once", "echo $$ > \"$1\"", false},
      {"runs until killed", "echo $$ > \"$1\"; exec sleep 60", true},
  };
  platform::SystemProcessSpawner spawner;
  for (const auto& c : cases) {
    const auto file = dir / (std::string(c.name) + ".pid");
    ASSERT_TRUE(spawner.spawn_and_reap("/bin/sh", {"-c", c.script, "sh", file.string()},
                                       {.pipe_stdout = false, .pipe_stderr = false, .null_stdin = true}))
        << c.name;
    const pid_t pid = pid_written_to(file);
    ASSERT_GT(pid, 0) << c.name << ": the child to write its pid";
    if (c.still_running) {
      EXPECT_FALSE(test::FakeCaptureDir::gone(pid)) << c.name;
      ASSERT_EQ(::kill(pid, SIGKILL), 0) << c.name;
    }
    // A zombie answers kill(pid, 0): only a reaped child is gone.
    EXPECT_TRUE(test::wait_until([&] { return test::FakeCaptureDir::gone(pid); }, std::chrono::seconds(10)))
        << c.name << ": the ended child to be reaped";
  }
  auto missing = spawner.spawn_and_reap("/nonexistent/settings", {}, {});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text, "No such file or directory");
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace vrix
