/*
 * Drives commands through a TestApp and compares their JSON answers, then runs the XdgUrlOpener by
 * itself against small shell scripts. In the command tests a recording opener stands in for the
 * desktop's, so a link that passes the checks in open_external ends up in a list and no program
 * starts. The later tests start real child processes and look at them from outside, through files
 * the scripts write and through wait calls. Those scripts write to a temporary name and rename it,
 * so a polling test sees either no file or a complete one.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <fstream>
#include <future>

#include "capture_record.hpp"
#include "opener/url_opener.hpp"
#include "shell_commands.hpp"
#include "temp_dirs.hpp"
#include "test_app.hpp"
#include "wait.hpp"

namespace vrix {
namespace {

using test::answer_error;
using test::answer_value;

TEST(ShellCommands, ReportWhatProgramAndPlatformThisIs) {
  test::TestApp t;
  EXPECT_EQ(t.invoke("get_app_info").value.text, R"({"arch":"x86_64","platform":"linux","version":"1.3.4"})");
  EXPECT_EQ(answer_value(t.invoke("get_version")), "1.3.4");
  EXPECT_EQ(answer_value(t.invoke("get_platform")), "linux");
}

// The opener is declared before the app because the app's initializer copies the pointer. Members
// are built in declaration order, so the other way round the platform would receive a pointer that
// is not yet set.
struct OpenerHarness {
  std::shared_ptr<platform::RecordingUrlOpener> opener = std::make_shared<platform::RecordingUrlOpener>();
  test::TestApp app{test::TestAppOptions{
      .platform = [o = opener](platform::Platform& p, shell::Application&) { p.opener = o; }}};
};

TEST(ShellCommands, OpenExternalHandsTheExactLinkToTheOpener) {
  OpenerHarness h;
  const char* links[] = {"https://example.com/a?b=c#d", "http://localhost:5173/", "mailto:someone@example.com?subject=Hi",
                         "tel:+33123456789", "HTTPS://EXAMPLE.COM", "https://user:pw@example.com:8443/a b",
                         "http://[::1]:8080/", "https://exämple.com/"};
  for (const char* link : links) {
    auto a = h.app.invoke("open_external", json::write(json::Value{{"url", link}}));
    EXPECT_EQ(a.value.text, "null") << link;
  }
  // Comparing the whole list also proves the order and that each link was opened once.
  EXPECT_EQ(h.opener->opened(), std::vector<std::string>(std::begin(links), std::end(links)));
}

TEST(ShellCommands, OpenExternalRefusesAnythingButWebMailAndPhoneLinks) {
  OpenerHarness h;
  for (const char* bad : {"file:///etc/passwd", "-x", "", "javascript:alert(1)", "https:", "https://", "http:/x",
                          "vrix://auth?token=1", "/usr/bin/xterm", "https://a.b/\n-x", "smb://host/share",
                          // the host judged without user information and port: none is left
                          "http://@", "http://:80", "http://user:pw@:80/x", "https://@:443", "http://[]:80/",
                          "http://[::1", "http://[::1]x/",
                          // white space or a C1 control in the host, or anywhere
                          "https://ex ample.com", "https://ex\u00a0ample.com/", "https://example.com\u3000/",
                          "https://a.b/\u0085x", "https://a\u0085b/", "https://a\\b.com/"}) {
    auto a = h.app.invoke("open_external", json::write(json::Value{{"url", bad}}));
    EXPECT_FALSE(a.ok) << bad;
    // Searches for a part of the message, so text around it may change without breaking the test.
    EXPECT_NE(answer_error(a).find("only http, https, mailto and tel links can be opened"), std::string::npos) << bad;
  }
  // A refusal has to come before the opener is called; an error answer alone would not show that.
  EXPECT_TRUE(h.opener->opened().empty());
}

TEST(ShellCommands, OpenExternalNeedsATextUrl) {
  OpenerHarness h;
  EXPECT_EQ(answer_error(h.app.invoke("open_external", "{}")),
            "invalid args `url` for command `open_external`: command open_external missing required key url");
  // A missing key and a wrong type share the prefix that names the argument and the command; only
  // the reason after the colon differs.
  EXPECT_EQ(answer_error(h.app.invoke("open_external", R"({"url":5})")),
            "invalid args `url` for command `open_external`: expected a string");
  EXPECT_TRUE(h.opener->opened().empty());
}

TEST(ShellCommands, QuitDeliversTheExitEventsThenEndsWithStatusZero) {
  test::TestApp t;
  EXPECT_EQ(t.invoke("quit").value.text, "null");
  // The events are read only after the exit code has arrived, since before that the last of them
  // might not have been delivered.
  auto code = t.wait_exit();
  ASSERT_TRUE(code);
  EXPECT_EQ(*code, 0);
  auto events = t.run_events();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].kind, shell::RunEventKind::ready);
  EXPECT_EQ(events[1].kind, shell::RunEventKind::exit_requested);
  EXPECT_EQ(events[2].kind, shell::RunEventKind::exit);
}

TEST(ShellCommands, XdgOpenerStartsTheProgramWithTheLinkAsItsOneArgument) {
  // With one argument the script prints three fields: the count, the link and the token or "none".
  // printf repeats its format for each, which gives "1|link|none|".
  const std::string dir = test::make_temp_dir("vrix-opener-").string();
  std::string script = dir + "/opener.sh";
  std::string out = dir + "/args";
  {
    FILE* f = fopen(script.c_str(), "w");
    // Its arguments, then whether the development token reached it.
    fprintf(f, "#!/bin/sh\nprintf '%%s|' \"$#\" \"$@\" \"${VRIX_DEV_AUTH_TOKEN-none}\" > %s.tmp && mv %s.tmp %s\n",
            out.c_str(), out.c_str(), out.c_str());
    fclose(f);
  }
  chmod(script.c_str(), 0755);
  platform::XdgUrlOpener opener(script);
  ::setenv("VRIX_DEV_AUTH_TOKEN", "secret-token", 1);
  // The space, the semicolon and $(id) would split the link or run a command if it ever passed
  // through a shell. The variable is set just before, so the child would inherit it unless the
  // opener removes it.
  ASSERT_TRUE(opener.open("https://example.com/a b;$(id)"));
  ::unsetenv("VRIX_DEV_AUTH_TOKEN");
  std::string got;
  EXPECT_TRUE(test::wait_until([&] {
    if (FILE* f = fopen(out.c_str(), "r")) {
      char buf[256] = {};
      // An empty or unreadable file leaves the text empty, which makes the poll go on.
      got = fgets(buf, sizeof buf, f) ? buf : "";
      fclose(f);
    }
    return !got.empty();
  })) << "the opener to write what it was given";
  EXPECT_EQ(got, "1|https://example.com/a b;$(id)|none|");
  // A program that cannot be started is reported by open itself, without waiting for any callback.
  EXPECT_FALSE(platform::XdgUrlOpener("/nonexistent/opener").open("https://a"));
}

// How the opener ended reaches its caller, from the reaper's wait status.
TEST(ShellCommands, XdgOpenerReportsHowTheOpenerEnded) {
  const std::string dir = test::make_temp_dir("vrix-opener-end-").string();
  struct Case {
    const char* script;
    std::string expected;  // empty: success
  } cases[] = {{"exit 0", ""}, {"exit 4", " ended with exit status 4"}, {"kill -9 $$", " was ended by signal 9"}};
  int n = 0;
  for (const auto& c : cases) {
    const std::string path = dir + "/end" + std::to_string(n++) + ".sh";
    {
      std::ofstream f(path);
      f << "#!/bin/sh\n" << c.script << "\n";
    }
    chmod(path.c_str(), 0755);
    // Declared before the opener, so it is destroyed after it and the callback's reference stays
    // valid for as long as the opener lives.
    std::promise<Result<void>> ended;
    auto outcome = ended.get_future();
    platform::XdgUrlOpener opener(path);
    ASSERT_TRUE(opener.open("https://example.com", [&ended](Result<void> r) { ended.set_value(std::move(r)); }));
    // Blocks until the callback has run, so each case is settled before the next script starts.
    auto r = outcome.get();
    if (c.expected.empty())
      EXPECT_TRUE(r) << c.script;
    else
      EXPECT_EQ(r ? std::string() : r.error().text, path + c.expected) << c.script;
  }
}

// The opener's own threads reap its children: once the opener is gone, a child that had ended is no
// zombie left to us, and a child still running (an opener waiting for its browser) was neither
// waited for nor killed.
TEST(ShellCommands, XdgOpenerReapsEndedChildrenBeforeItIsGoneAndLeavesRunningOnesAlone) {
  const std::string dir = test::make_temp_dir("vrix-reaper-").string();
  auto write_script = [&](const std::string& name, const std::string& tail) {
    std::string path = dir + "/" + name;
    FILE* f = fopen(path.c_str(), "w");
    // Its process id goes to the file named by its argument.
    fprintf(f, "#!/bin/sh\nprintf '%%s' $$ > \"$1.tmp\" && mv \"$1.tmp\" \"$1\"\n%s", tail.c_str());
    fclose(f);
    chmod(path.c_str(), 0755);
    return path;
  };
  // Returns 0 if no process id appears before the wait gives up; the ASSERT_GT at both callers
  // catches that.
  auto pid_in = [](const std::string& file) {
    pid_t pid = 0;
    test::wait_until([&] {
      std::ifstream in(file);
      return static_cast<bool>(in >> pid);
    });
    return pid;
  };
  // With exec the shell becomes sleep and keeps its process id, so the id in the file is that of
  // the long-running process itself.
  const std::string quick = write_script("quick.sh", ""), slow = write_script("slow.sh", "exec sleep 60\n");

  pid_t ended = 0;
  {
    platform::XdgUrlOpener opener(quick);
    ASSERT_TRUE(opener.open(dir + "/quick.pid"));
    ended = pid_in(dir + "/quick.pid");
    ASSERT_GT(ended, 0);
    // Wait for its end without reaping it (the opener may have reaped it already).
    siginfo_t info{};
    // WNOWAIT leaves the ended child waitable, so this call cannot do the reaping that the test
    // expects of the opener. ECHILD means the opener was quicker.
    int rc = waitid(P_PID, static_cast<id_t>(ended), &info, WEXITED | WNOWAIT);
    ASSERT_TRUE(rc == 0 || errno == ECHILD);
  }
  // Cleared so that the ECHILD checked below can only come from this waitpid.
  errno = 0;
  EXPECT_EQ(waitpid(ended, nullptr, WNOHANG), -1) << "the ended child was reaped before the opener went";
  EXPECT_EQ(errno, ECHILD);

  pid_t running = 0;
  {
    platform::XdgUrlOpener opener(slow);
    ASSERT_TRUE(opener.open(dir + "/slow.pid"));
    running = pid_in(dir + "/slow.pid");
    ASSERT_GT(running, 0);
  }
  // Signal 0 delivers nothing and only asks whether the process exists.
  EXPECT_EQ(kill(running, 0), 0) << "the running child is left alone";
  kill(running, SIGKILL);
  int status = 0;
  // waitpid returns the id only while the child is still ours to reap. It also clears the process
  // away, so no sleep outlives the test.
  EXPECT_EQ(waitpid(running, &status, 0), running) << "nobody else reaped it";
  EXPECT_TRUE(WIFSIGNALED(status));
}

}  // namespace
}  // namespace vrix
