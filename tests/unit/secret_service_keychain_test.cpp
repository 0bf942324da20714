// The Secret Service keychain against a real gnome-keyring on a private D-Bus session bus. Skipped
// with a message when dbus-daemon or gnome-keyring-daemon is not installed or does not come up.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "keychain/keychain.hpp"

extern char** environ;

namespace vrix {
namespace {

using namespace std::chrono_literals;
using platform::SecretKey;
using platform::SecretServiceKeychain;
using ::testing::HasSubstr;

bool on_path(const std::string& program) {
  const char* path = std::getenv("PATH");
  if (!path) return false;
  std::string p = path;
  for (std::size_t start = 0; start <= p.size();) {
    auto end = p.find(':', start);
    if (end == std::string::npos) end = p.size();
    if (access((p.substr(start, end - start) + "/" + program).c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

// Starts `argv` with its standard input and output on pipes; the caller closes what it keeps.
pid_t spawn(std::vector<std::string> argv, int* stdin_fd, int* stdout_fd) {
  int in[2], out[2];
  if (pipe(in) != 0 || pipe(out) != 0) return -1;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_addclose(&fa, in[1]);
  posix_spawn_file_actions_addclose(&fa, out[0]);
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  close(in[0]);
  close(out[1]);
  *stdin_fd = in[1];
  *stdout_fd = out[0];
  return pid;
}

class PrivateKeyring {
 public:
  PrivateKeyring() {
    if (!on_path("dbus-daemon") || !on_path("gnome-keyring-daemon")) {
      why_not_ = "dbus-daemon or gnome-keyring-daemon is not installed";
      return;
    }
    dir_ = std::filesystem::temp_directory_path() / ("vrix-keyring-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_ / "data");
    // A bus without service activation: only our keyring daemon can answer for the Secret Service.
    auto config = dir_ / "bus.conf";
    {
      std::FILE* f = std::fopen(config.c_str(), "w");
      if (!f) {
        why_not_ = "cannot write the bus configuration";
        return;
      }
      std::fputs("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                 "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">"
                 "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen>"
                 "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                 "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>",
                 f);
      std::fclose(f);
    }
    int in, out;
    bus_ = spawn({"dbus-daemon", "--config-file=" + config.string(), "--nofork", "--print-address=1"}, &in, &out);
    close(in);
    std::string address;
    char c;
    while (bus_ > 0 && read(out, &c, 1) == 1 && c != '\n') address += c;
    close(out);
    if (address.empty()) {
      why_not_ = "the private D-Bus session bus did not start";
      return;
    }
    setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
    setenv("HOME", dir_.c_str(), 1);
    // As a desktop login does it: the daemon creates and unlocks the login keyring with the password
    // on its input, then a second call starts its Secret Service on the bus.
    keyring_ = spawn({"gnome-keyring-daemon", "--foreground", "--login", "--components=secrets"}, &in, &out);
    // The login keyring is created with this password and unlocked, so no prompt is needed.
    (void)!write(in, "vrix-test", 9);
    close(in);
    keyring_out_ = out;  // kept open: the daemon writes its environment there
    std::string line;
    while (keyring_ > 0 && read(out, &c, 1) == 1 && c != '\n') line += c;
    if (!line.starts_with("GNOME_KEYRING_CONTROL=")) {
      why_not_ = "gnome-keyring-daemon did not start";
      return;
    }
    setenv("GNOME_KEYRING_CONTROL", line.substr(line.find('=') + 1).c_str(), 1);
    int in2, out2;
    pid_t start = spawn({"gnome-keyring-daemon", "--start", "--components=secrets"}, &in2, &out2);
    close(in2);
    if (start > 0) waitpid(start, nullptr, 0);
    close(out2);
    // Ready once a store goes through.
    for (auto until = std::chrono::steady_clock::now() + 5s; std::chrono::steady_clock::now() < until;) {
      auto r = SecretServiceKeychain().store(probe_, "probe");
      if (r) {
        ready_ = true;
        break;
      }
      last_error_ = r.error().text;
      std::this_thread::sleep_for(100ms);
    }
    if (!ready_) why_not_ = "gnome-keyring-daemon did not offer the Secret Service: " + last_error_;
  }
  ~PrivateKeyring() {
    for (pid_t p : {keyring_, bus_})
      if (p > 0) {
        kill(p, SIGTERM);
        waitpid(p, nullptr, 0);
      }
    if (keyring_out_ >= 0) close(keyring_out_);
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }
  bool ready() const { return ready_; }
  const std::string& why_not() const { return why_not_; }

 private:
  SecretKey probe_{"vrix-test", "probe"};
  std::filesystem::path dir_;
  pid_t bus_ = -1, keyring_ = -1;
  int keyring_out_ = -1;
  bool ready_ = false;
  std::string why_not_;
  std::string last_error_;
};

// Runs first: the bus connection is made once per process.
std::string error_of(const Result<std::string>& r) { return r ? std::string("(no error)") : r.error().text; }

TEST(SecretServiceKeychain, WithoutASecretServiceEveryCallFailsClearly) {
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/vrix-no-bus", 1);
  SecretServiceKeychain k;
  SecretKey key{"vrix-test", "nothing"};
  auto r = k.read(key);
  ASSERT_FALSE(r);
  EXPECT_THAT(r.error().text, HasSubstr("Secret Service unavailable"));
  auto s = k.store(key, "x");
  ASSERT_FALSE(s);
  EXPECT_THAT(s.error().text, HasSubstr("Secret Service unavailable"));
  EXPECT_FALSE(k.remove(key));
}

TEST(SecretServiceKeychain, StoresReadsReplacesAndDeletesTheExactBytes) {
  PrivateKeyring keyring;
  if (!keyring.ready()) GTEST_SKIP() << "no Secret Service for this test: " << keyring.why_not();
  SecretServiceKeychain k;
  SecretKey key{"vrix-app", "session-token"};
  EXPECT_EQ(error_of(k.read(key)), platform::kSecretNotFound);
  EXPECT_TRUE(k.remove(key));  // nothing to delete is a success

  ASSERT_TRUE(k.store(key, "first"));
  ASSERT_TRUE(k.store(key, "second \xC3\xA9"));
  EXPECT_EQ(k.read(key).value_or(""), "second \xC3\xA9");
  // Another account of the same service is another item.
  SecretKey other{"vrix-app", "other"};
  ASSERT_TRUE(k.store(other, "o"));
  EXPECT_EQ(k.read(key).value_or(""), "second \xC3\xA9");

  ASSERT_TRUE(k.remove(key));
  EXPECT_EQ(error_of(k.read(key)), platform::kSecretNotFound);
  EXPECT_EQ(k.read(other).value_or(""), "o");
}

}  // namespace
}  // namespace vrix
