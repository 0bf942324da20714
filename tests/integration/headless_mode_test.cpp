// Black-box runs of `vrix --headless`: requests on standard input, answers and events on standard output.
#include <gtest/gtest.h>

#include "temp_dirs.hpp"

#include <algorithm>
#include <optional>
#include <random>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <sys/wait.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

// `status` is the raw value from `pclose`, in the form `waitpid` gives, so the tests take it apart
// with `WIFEXITED` and `WEXITSTATUS` and don't compare it directly.
struct Run {
  int status = -1;
  std::string out;     // the answer lines
  std::string events;  // the event lines (the private cursor's status at start-up and exit among them)
};

// `rfind` from position 0 can match only at the start, so this is a prefix test. It relies on
// "event" being the first member, written without spaces.
bool is_event_line(const std::string& line) { return line.rfind("{\"event\":", 0) == 0; }

std::string temp_dir() { return vrix::test::make_temp_dir("vrix-headless-").string(); }

// Blocks until the program exits, which it does at `quit` or at the end of the input file. `env`
// goes unquoted into the shell command, so it can hold several NAME=value pairs parted by spaces.
// Each call has its own data, state and runtime directories, so nothing saved by one run reaches
// the next.
Run run_headless(const std::string& input, const std::string& env = "") {
  std::string dir = temp_dir();
  std::string in = dir + "/in";
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before the shell opens it.
  std::ofstream(in) << input;
  std::string exe = std::string(VRIX_BINARY_DIR) + "/src/vrix";
  std::string run = dir + "/run";
  mkdir(run.c_str(), 0700);
  std::string cmd = "env XDG_DATA_HOME=" + dir + "/data XDG_STATE_HOME=" + dir + "/state XDG_RUNTIME_DIR=" + run + " " + env + " " + exe +
                    " --headless < " + in + " 2>" + dir + "/err";
  Run r;
  FILE* p = popen(cmd.c_str(), "r");
  char buf[4096];
  size_t n;
  std::string all;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) all.append(buf, n);
  // Called only after the pipe has been read to its end: `pclose` waits for the child, and a child
  // blocked on a full pipe would never exit.
  r.status = pclose(p);
  std::istringstream lines(all);
  // Order is kept within the answers and within the events, but how the two were interleaved is
  // lost here.
  for (std::string line; std::getline(lines, line);) (is_event_line(line) ? r.events : r.out) += line + "\n";
  return r;
}

TEST(HeadlessMode, AnswersOneLinePerRequest) {
  auto r = run_headless("{\"id\":1,\"cmd\":\"get_app_info\",\"args\":{}}\n");
  EXPECT_EQ(r.out, "{\"id\":1,\"ok\":{\"arch\":\"x86_64\",\"platform\":\"linux\",\"version\":\"1.3.4\"}}\n");
  // Start-up announces the private cursor's status; both exit events stop it and announce it again.
  const std::string status = R"({"event":"cursor-private:changed","target":null,"payload":{"supported":false,"enabled":false,"error":null,"revision":)";
  // Comparing the whole text also fixes the number of events: a fourth one, or a skipped revision,
  // fails.
  EXPECT_EQ(r.events, status + "1}}\n" + status + "2}}\n" + status + "3}}\n");
  ASSERT_TRUE(WIFEXITED(r.status));
  EXPECT_EQ(WEXITSTATUS(r.status), 0);
}

TEST(HeadlessMode, ErrorsAndIdsAndOptionalMembers) {
  // Four input lines give three answers, because the blank line gets none. The second answer read
  // below therefore belongs to "not json".
  auto r = run_headless(
      "{\"id\":\"a\",\"cmd\":\"nope\"}\n"
      "\n"
      "not json\n"
      "{\"id\":3,\"cmd\":\"get_version\",\"window\":\"input\"}\n");
  std::istringstream lines(r.out);
  std::string l1, l2, l3;
  std::getline(lines, l1);
  std::getline(lines, l2);
  std::getline(lines, l3);
  EXPECT_EQ(l1, "{\"id\":\"a\",\"err\":\"Command nope not found\"}");
  // Only the start is compared, since the rest is the parser's own wording. The id is null because
  // none could be read from that line.
  EXPECT_EQ(l2.rfind("{\"id\":null,\"err\":\"invalid request line: ", 0), 0u) << l2;
  EXPECT_EQ(l3, "{\"id\":3,\"ok\":\"1.3.4\"}");
  EXPECT_EQ(WEXITSTATUS(r.status), 0);
}

// A final newline adds no empty element: "a\nb\n" gives two lines, and an empty text gives none.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

TEST(HeadlessMode, RequestLinesThatCouldBeReadTwoWaysAreRefused) {
  struct Case {
    std::string line;
    std::string answer;  // the whole answer line, or its start when it ends with "…"
  };
  // The two accepted ids are the ends of the 64-bit ranges, 2^64-1 and -2^63, and must come back
  // digit for digit. The NUL is appended as a `std::string` of length 1 because a literal would be
  // cut short there; the request before it is 28 bytes long, hence offset 28. The 600 brackets
  // pass the 512-level limit inside "args", not just at the top of the line.
  const Case cases[] = {
      {R"({"id":1,"cmd":"get_version","cmd":"quit"})", R"({"id":null,"err":"invalid request line: a member of the request is given twice"})"},
      {R"({"id":2,"cmd":"open_external","args":{"url":"https://a.example","url":"https://b.example"}})",
       R"({"id":null,"err":"invalid request line: a member of \"args\" is given twice"})"},
      {R"({"id":123456789012345678901234567890,"cmd":"get_version"})",
       R"({"id":null,"err":"invalid request line: \"id\" must be a text or a whole number"})"},
      {R"({"id":1.5,"cmd":"get_version"})", R"({"id":null,"err":"invalid request line: \"id\" must be a text or a whole number"})"},
      {R"({"id":{"a":1},"cmd":"get_version"})", R"({"id":null,"err":"invalid request line: \"id\" must be a text or a whole number"})"},
      {R"({"id":18446744073709551615,"cmd":"get_version"})", R"({"id":18446744073709551615,"ok":"1.3.4"})"},
      {R"({"id":-9223372036854775808,"cmd":"get_version"})", R"({"id":-9223372036854775808,"ok":"1.3.4"})"},
      {std::string(R"({"id":7,"cmd":"get_version"})") + std::string(1, '\0') + R"({"id":8,"cmd":"quit"})",
       R"({"id":null,"err":"invalid request line: invalid JSON: a NUL byte at offset 28"})"},
      {std::string(100'000, '[') + std::string(100'000, ']'),
       R"({"id":null,"err":"invalid request line: invalid JSON: nested deeper than 512 levels"})"},
      {R"({"id":9,"cmd":"get_version","args":)" + std::string(600, '[') + std::string(600, ']') + "}",
       R"({"id":null,"err":"invalid request line: invalid JSON: nested deeper than 512 levels"})"},
  };
  std::string input;
  // Joining `std::string` objects goes by length, so the embedded NUL reaches the input file along
  // with the text after it.
  for (const auto& c : cases) input += c.line + "\n";
  input += "{\"id\":\"last\",\"cmd\":\"get_version\"}\n";  // still running: no refused line quit
  auto r = run_headless(input);
  auto lines = lines_of(r.out);
  // Must stop the test on a mismatch, because the loop below indexes `lines` by case number. Ten
  // cases and the closing request make eleven answers.
  ASSERT_EQ(lines.size(), std::size(cases) + 1) << r.out;
  for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(lines[i], cases[i].answer) << i;
  EXPECT_EQ(lines.back(), R"({"id":"last","ok":"1.3.4"})");
  ASSERT_TRUE(WIFEXITED(r.status));
  EXPECT_EQ(WEXITSTATUS(r.status), 0);
}

// A loopback port that accepts connections (the kernel completes them) and never answers.
struct SilentPort {
  int fd = -1;
  int port = 0;
  SilentPort() {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Zeroed, so the port is 0 and the kernel picks a free one at `bind`; `getsockname` then reads
    // back which one it was.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The ASSERT macros of GoogleTest can't be used in a constructor, so a failed setup aborts the
    // process.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 16) != 0) std::abort();
    socklen_t n = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    port = ntohs(a.sin_port);
  }
  ~SilentPort() { ::close(fd); }
};

TEST(HeadlessMode, QuitStillAnswersTheCallsInFlight) {
  // Has to outlive the run: with the port closed, the connection would be refused and the first
  // call could end by itself instead of still waiting when `quit` arrives.
  SilentPort silent;
  auto r = run_headless(
      "{\"id\":1,\"cmd\":\"validate_token\",\"args\":{\"token\":\"t\"}}\n"
      "{\"id\":2,\"cmd\":\"quit\"}\n",
      "VRIX_API_URL_DEV=http://127.0.0.1:" + std::to_string(silent.port));
  auto lines = lines_of(r.out);
  // The order of the two answers is not part of the test, so they are sorted; the ids 1 and 2 then
  // decide the places.
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{R"({"id":1,"err":"the application exited before answering"})",
                                             R"({"id":2,"ok":null})"}))
      << r.out;
  ASSERT_TRUE(WIFEXITED(r.status));
  EXPECT_EQ(WEXITSTATUS(r.status), 0);
}

TEST(HeadlessMode, AClosedStandardOutputEndsTheProgramNormally) {
  std::string dir = temp_dir();
  std::string in = dir + "/in";
  {
    // The enclosing block closes the stream, so all 200 requests are on disk before the command
    // starts.
    std::ofstream f(in);
    for (int i = 0; i < 200; ++i) f << "{\"id\":" << i << ",\"cmd\":\"get_version\"}\n";
  }
  // The reader of standard output is gone before the first answer is written.
  std::string exe = std::string(VRIX_BINARY_DIR) + "/src/vrix";
  // `PIPESTATUS` exists in bash but not in plain sh, which `popen` may use. The single quotes keep
  // the outer shell from expanding it. Element 0 is the status of the program, where `$?` would
  // give that of `true`.
  std::string cmd = "bash -c 'env XDG_DATA_HOME=" + dir + "/data XDG_STATE_HOME=" + dir + "/state XDG_RUNTIME_DIR=" + dir +
                    " " + exe + " --headless < " + in + " 2>" + dir + "/err | true; echo ${PIPESTATUS[0]}'";
  FILE* p = popen(cmd.c_str(), "r");
  char buf[64] = {};
  std::string status;
  while (std::fgets(buf, sizeof buf, p)) status += buf;
  pclose(p);
  // A shell reports death by a signal as 128 plus its number, and SIGPIPE is 13, which makes 141.
  EXPECT_EQ(status, "0\n");  // not 141, death by SIGPIPE
}

// The descriptors (3 and up) of process `pid` whose flags lack close-on-exec, with what they are.
std::vector<std::string> inheritable_descriptors(pid_t pid) {
  std::vector<std::string> out;
  const std::string fd_dir = "/proc/" + std::to_string(pid) + "/fd";
  for (const auto& entry : std::filesystem::directory_iterator(fd_dir)) {
    const std::string name = entry.path().filename().string();
    // Entries in this directory are named by descriptor number. 0, 1 and 2 are the standard
    // streams, which are meant to be inherited.
    if (std::stoi(name) < 3) continue;
    std::ifstream info("/proc/" + std::to_string(pid) + "/fdinfo/" + name);
    std::string key, value;
    // Stays 0 if the fdinfo file can't be read, so such a descriptor is reported and not silently
    // passed over.
    unsigned long flags = 0;
    while (info >> key >> value)
      if (key == "flags:") flags = std::stoul(value, nullptr, 8);
    // The kernel prints the flags in octal, hence base 8 above. For example, 02100002 has the bit
    // and is skipped, while 0100002 lacks it and is listed.
    if ((flags & 02000000) == 0) {  // O_CLOEXEC
      // With an error code, a link that has vanished gives an empty path instead of throwing.
      std::error_code ec;
      out.push_back(name + " -> " + std::filesystem::read_symlink(entry.path(), ec).string());
    }
  }
  return out;
}

TEST(HeadlessMode, EveryDescriptorOfARunningInstanceIsCloseOnExec) {
  std::string dir = temp_dir();
  int to_child[2], from_child[2];
  // Close-on-exec keeps the original pipe ends out of the child; the copies made by `dup2` on 0
  // and 1 don't carry the flag and survive the exec.
  ASSERT_EQ(::pipe2(to_child, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(from_child, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
  posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
  // The actions run in the order they were added, so this must follow the two `dup2` calls:
  // earlier, it would close the pipe ends they copy from.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);  // only what the program opens itself is looked at
  std::string exe = std::string(VRIX_BINARY_DIR) + "/src/vrix";
  std::vector<std::string> env_text = {"XDG_DATA_HOME=" + dir + "/data", "XDG_STATE_HOME=" + dir + "/state",
                                       "XDG_RUNTIME_DIR=" + dir, "HOME=" + dir, "PATH=/usr/bin:/bin"};
  // Holds pointers into the strings of `env_text`, which must stay unchanged until the spawn. The
  // child gets just these variables and nothing from the test's own environment.
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string arg0 = exe, arg1 = "--headless";
  char* argv[] = {arg0.data(), arg1.data(), nullptr};
  pid_t pid = -1;
  ASSERT_EQ(::posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(to_child[0]);
  ::close(from_child[1]);
  // Once it answers, the single-instance socket, the log file and the databases are open.
  const std::string request = "{\"id\":1,\"cmd\":\"get_settings\"}\n";
  ASSERT_EQ(::write(to_child[1], request.data(), request.size()), static_cast<ssize_t>(request.size()));
  std::string answer;
  char c = 0;
  // The first answer line, after the events the start-up announced.
  do {
    // If the output ends early, `answer` is left empty, which is no event line, so the loop stops
    // and the check below fails instead of hanging.
    answer.clear();
    while (::read(from_child[0], &c, 1) == 1 && c != '\n') answer += c;
  } while (is_event_line(answer));
  EXPECT_EQ(answer.rfind("{\"id\":1,\"ok\":", 0), 0u) << answer;
  // Taken while the child is still running, since its entries under /proc go away once it has been
  // reaped.
  auto leaks = inheritable_descriptors(pid);
  ::close(to_child[1]);  // the end of its input ends it
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::close(from_child[0]);
  // Checked after the child has been waited for, so a failure leaves no process behind.
  EXPECT_TRUE(leaks.empty()) << ::testing::PrintToString(leaks);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// A running `vrix --headless` with its standard input and output held by the test.
struct Running {
  // Set to -1 by a test that has already reaped the child, which makes the destructor skip its
  // wait.
  pid_t pid = -1;
  int in = -1;   // its standard input
  int out = -1;  // its standard output
  // Bytes read past the last line handed out; one `read` can bring several lines or part of one.
  std::string pending;

  // The runtime directory `dir`/run is not created here, so the caller must make it first. Several
  // instances can follow one another on the same `dir` and find the data of the one before.
  Running(const std::string& dir) {
    int to_child[2], from_child[2];
    if (::pipe2(to_child, O_CLOEXEC) != 0 || ::pipe2(from_child, O_CLOEXEC) != 0) std::abort();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
    posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    std::string exe = std::string(VRIX_BINARY_DIR) + "/src/vrix";
    std::vector<std::string> env_text = {"XDG_DATA_HOME=" + dir + "/data", "XDG_STATE_HOME=" + dir + "/state",
                                         "XDG_RUNTIME_DIR=" + dir + "/run", "HOME=" + dir, "PATH=/usr/bin:/bin"};
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string arg0 = exe, arg1 = "--headless";
    char* argv[] = {arg0.data(), arg1.data(), nullptr};
    if (::posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, envp.data()) != 0) std::abort();
    // The parent's copies of the child's ends are closed next. If it kept the write end of the
    // output pipe, `next_line` would never see the end of the output.
    posix_spawn_file_actions_destroy(&actions);
    ::close(to_child[0]);
    ::close(from_child[1]);
    in = to_child[1];
    out = from_child[0];
  }
  ~Running() {
    // Closing the input is what makes the child exit, so it must come before the wait; the other
    // way round, both sides would wait forever.
    if (in >= 0) ::close(in);
    if (out >= 0) ::close(out);
    if (pid > 0) ::waitpid(pid, nullptr, 0);
  }
  // The next answer line, or none at the end of its output.
  std::optional<std::string> next_line() {
    for (;;) {
      if (auto nl = pending.find('\n'); nl != std::string::npos) {
        std::string line = pending.substr(0, nl);
        pending.erase(0, nl + 1);
        if (is_event_line(line)) continue;
        return line;
      }
      char buf[4096];
      ssize_t n = ::read(out, buf, sizeof buf);
      // An unfinished line left in `pending` is dropped here, so a caller never gets half an
      // answer from a killed child.
      if (n <= 0) return std::nullopt;
      pending.append(buf, static_cast<std::size_t>(n));
    }
  }
};

// Killed at random moments while it saves the settings again and again, the program never leaves a
// damaged settings file, nor one older than the last save it acknowledged.
TEST(HeadlessMode, SettingsSurviveAKillAtAnyMoment) {
  std::string dir = temp_dir();
  ::mkdir((dir + "/run").c_str(), 0700);
  const auto file = std::filesystem::path(dir) / "data" / "app.vrix.desktop" / "vrix-settings.json";
  // A fixed seed gives the same series of kill points on each run; the exact moment within a save
  // still varies with timing.
  std::mt19937 random(20251226);
  int last_acknowledged = -1;
  // Counts on across the rounds, so a higher number in "qualityMode" means a later save, even
  // after restarts.
  int next = 0;
  for (int round = 0; round < 24; ++round) {
    SCOPED_TRACE(round);
    Running r(dir);
    std::string requests;
    const int first = next;
    for (int i = 0; i < 150; ++i, ++next)
      requests += "{\"id\":" + std::to_string(next) + ",\"cmd\":\"save_settings\",\"args\":{\"settings\":{\"qualityMode\":\"q" +
                  std::to_string(next) + "\"}}}\n";
    // About 12 kB, which fits in a pipe of the usual Linux size, so the whole batch is written at
    // once without waiting for the child to read.
    ASSERT_EQ(::write(r.in, requests.data(), requests.size()), static_cast<ssize_t>(requests.size()));
    // At most 40 of the 150 answers are awaited, so the kill tends to land while saves are still
    // being worked through.
    const int kill_after = std::uniform_int_distribution<int>(0, 40)(random);
    for (int seen = 0; seen < kill_after; ++seen) {
      auto line = r.next_line();
      ASSERT_TRUE(line);
      auto answer = nlohmann::json::parse(*line);
      ASSERT_EQ(answer["ok"], nullptr) << *line;
      last_acknowledged = std::max(last_acknowledged, answer["id"].get<int>());
    }
    ::kill(r.pid, SIGKILL);
    ::waitpid(r.pid, nullptr, 0);
    // The child has just been reaped, and the destructor must not wait for that pid again.
    r.pid = -1;
    // A kill before any answer in this round may come before the very first save, so a missing
    // file is accepted then. Once a save of this round is acknowledged, the file has to exist.
    if (last_acknowledged < first && !std::filesystem::exists(file)) continue;
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    // Exceptions are turned off, so a damaged file gives a discarded value, and the next check
    // fails with the file's text shown.
    auto stored = nlohmann::json::parse(text.str(), nullptr, false);
    ASSERT_TRUE(stored.is_object()) << text.str();
    const std::string quality = stored["settings"]["qualityMode"];
    // The file may be ahead of the answers read: after ten answers in round 0 the last
    // acknowledged id is 9, and q9 or q14 both pass, but q8 does not.
    EXPECT_GE(std::stoi(quality.substr(1)), last_acknowledged) << text.str();
  }
  // No temporary file of a killed save is left behind once the program has started again.
  { Running last(dir); }
  // The destructor of `last` has waited for the program to exit, so the directory no longer
  // changes while it is listed.
  for (const auto& e : std::filesystem::directory_iterator(file.parent_path()))
    EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos) << e.path();
}

TEST(HeadlessMode, QuitEndsWithStatusZero) {
  // The request after `quit` may or may not be answered; just the first answer line is checked.
  auto r = run_headless("{\"id\":1,\"cmd\":\"quit\"}\n{\"id\":2,\"cmd\":\"get_version\"}\n");
  EXPECT_EQ(r.out.rfind("{\"id\":1,\"ok\":null}\n", 0), 0u) << r.out;
  ASSERT_TRUE(WIFEXITED(r.status));
  EXPECT_EQ(WEXITSTATUS(r.status), 0);
}

TEST(HeadlessMode, OpenExternalGoesToTheDevelopmentOpener) {
  // Separate from the directory `run_headless` makes for itself, whose path the test never learns,
  // so the opener's log can be read afterwards.
  std::string dir = temp_dir();
  auto r = run_headless(
      "{\"id\":1,\"cmd\":\"open_external\",\"args\":{\"url\":\"https://example.com/x\"}}\n"
      "{\"id\":2,\"cmd\":\"open_external\",\"args\":{\"url\":\"file:///etc/passwd\"}}\n",
      "VRIX_DEV_OPENER_LOG=" + dir + "/opened");
  EXPECT_NE(r.out.find("{\"id\":1,\"ok\":null}"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("{\"id\":2,\"err\":"), std::string::npos) << r.out;
  std::ifstream opened(dir + "/opened");
  std::stringstream s;
  s << opened.rdbuf();
  // An exact match shows that the file: address, answered with an error, was not passed to the
  // opener either.
  EXPECT_EQ(s.str(), "https://example.com/x\n");
}

}  // namespace
