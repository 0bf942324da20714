// vrix-listen-demo: one whole listen session of the program against the local stand-ins, without a
// window, a microphone or either service.
//
//   vrix-listen-demo --program PATH [--script FILE]
//
// Starts the stand-in service and the realtime stand-in in this process (the realtime one playing
// FILE, by default the run-local demo script), runs PATH with --headless and a tone for a
// microphone, and drives it as the Listen window would: start a session, wait for the question and
// its streamed answer, ask the answer's first follow-up suggestion, wait for that answer, stop. Then
// it prints the transcript, each question with its answer, cues and suggestions, and the tokens the
// service was told the session used. Exits 0 when every step arrived in time, 1 otherwise.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "realtime_route.hpp"
#include "realtime_server.hpp"
#include "server.hpp"
#include "service.hpp"
#include "usage_route.hpp"

// posix_spawn takes the child's whole environment, not additions to it, so HeadlessProgram copies
// this one first.
extern char** environ;

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
namespace fs = std::filesystem;

// The same value goes into the account model, the program's environment and the
// start_realtime_session call.
constexpr const char* kToken = "demo-session-token";

// Nothing only when the file cannot be opened; an empty file gives an empty string.
std::optional<std::string> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The program under --headless: requests on its standard input, answers and events read from its
// standard output by a thread of this object.
class HeadlessProgram {
 public:
  // Both pipes are close-on-exec, so the child keeps only the copies made on descriptors 0 and 1.
  // If it also inherited the write end of its own input, closing to_child_ would never give it end
  // of file.
  HeadlessProgram(const std::string& program, const std::vector<std::string>& env, const fs::path& log) {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // argv and envp hold pointers into the strings of args and envs, so each string list must be
    // complete before its pointers are taken: a growing vector may move its strings.
    std::vector<std::string> args = {program, "--headless"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envs;
    for (char** e = environ; *e; ++e) envs.emplace_back(*e);
    envs.insert(envs.end(), env.begin(), env.end());
    std::vector<char*> envp;
    for (auto& e : envs) envp.push_back(e.data());
    envp.push_back(nullptr);
    const int rc = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent gives up the child's ends. While it held out[1], read_loop would never see end of
    // file.
    close(in[0]);
    close(out[1]);
    // posix_spawn returns the error number. The destructor does not run for a constructor that
    // throws, so the two remaining ends are closed by hand.
    if (rc != 0) {
      close(in[1]);
      close(out[0]);
      throw std::runtime_error("cannot start " + program + ": " + std::strerror(rc));
    }
    to_child_ = in[1];
    from_child_ = out[0];
    // Started last, once from_child_ is set and nothing more can throw after it; destroying a
    // thread that is still joinable ends the process.
    reader_ = std::thread([this] { read_loop(); });
  }
  // The order matters: the child must be dead before the join, since its exit is what closes the
  // pipe and ends read_loop, and from_child_ is closed only when the reader no longer uses it. A
  // child not yet waited for keeps its pid, so the kill cannot reach another process.
  ~HeadlessProgram() {
    close_input();
    if (!waited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (reader_.joinable()) reader_.join();
    close(from_child_);
  }

  // Sends a command and waits for its answer: {"ok": value} or {"err": text}.
  json call(const std::string& command, const json& args, std::chrono::seconds limit = 30s) {
    // Ids count up from 1 and pair each answer with its command, whatever events arrive in
    // between.
    const int id = ++last_id_;
    std::string line = json{{"id", id}, {"cmd", command}, {"args", args}}.dump() + "\n";
    if (write(to_child_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return json{{"err", "the program is gone"}};
    std::unique_lock l(mutex_);
    json found;
    // Received lines are kept, so an answer that came before this wait began is found at once.
    // They are searched before closed_ is looked at, so an answer sent just before the program
    // ended still counts.
    cv_.wait_for(l, limit, [&] {
      for (const auto& m : lines_)
        if (m.contains("id") && m["id"] == id) {
          found = m;
          return true;
        }
      return closed_;
    });
    return found.is_null() ? json{{"err", "no answer to " + command}} : found;
  }

  // Waits until `count` events named `name` have arrived.
  bool wait_for_events(const std::string& name, std::size_t count, std::chrono::seconds limit) {
    std::unique_lock l(mutex_);
    // The count runs from the program's start, not from this call.
    return cv_.wait_for(l, limit, [&] { return events_named_locked(name).size() >= count; });
  }
  std::vector<json> events_named(const std::string& name) {
    std::lock_guard l(mutex_);
    return events_named_locked(name);
  }

  // Ends its standard input, which ends the program; true when it exited with status 0 in time.
  bool finish(std::chrono::seconds limit) {
    // Polls with WNOHANG because waitpid has no time limit of its own. Once the child is reaped,
    // waited_ keeps the destructor from signalling a pid that may since belong to another process.
    // Death by a signal counts as failure, as does running out of time, after which the destructor
    // kills the child.
    close_input();
    const auto until = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (std::chrono::steady_clock::now() < until) {
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        waited_ = true;
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
      }
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }

 private:
  // May be called twice, by finish and then by the destructor; the -1 makes the second call do
  // nothing instead of closing a descriptor number that may have been reused.
  void close_input() {
    if (to_child_ >= 0) close(to_child_);
    to_child_ = -1;
  }
  // The caller holds mutex_, which is not recursive, so this must not lock it again. An event
  // without a payload gives a null value.
  std::vector<json> events_named_locked(const std::string& name) const {
    std::vector<json> out;
    for (const auto& m : lines_)
      if (m.contains("event") && m["event"] == name) out.push_back(m.value("payload", json()));
    return out;
  }
  // One read may bring part of a line or several lines, so bytes collect in pending and each
  // complete line is taken off its front. Lines that are not JSON are skipped, and a last line
  // without a newline is dropped.
  void read_loop() {
    std::string pending;
    char buf[8192];
    for (;;) {
      const ssize_t n = read(from_child_, buf, sizeof buf);
      if (n <= 0) break;
      pending.append(buf, static_cast<std::size_t>(n));
      for (auto at = pending.find('\n'); at != std::string::npos; at = pending.find('\n')) {
        auto v = json::parse(pending.substr(0, at), nullptr, false);
        pending.erase(0, at + 1);
        if (v.is_discarded()) continue;
        std::lock_guard l(mutex_);
        lines_.push_back(std::move(v));
        cv_.notify_all();
      }
    }
    // closed_ changes under the mutex so that a waiter between its check and its sleep cannot miss
    // the wake-up.
    std::lock_guard l(mutex_);
    closed_ = true;
    cv_.notify_all();
  }

  pid_t pid_ = -1;
  bool waited_ = false;
  int to_child_ = -1;
  int from_child_ = -1;
  int last_id_ = 0;
  std::mutex mutex_;
  std::condition_variable cv_;
  // Every parsed line since the start, answers and events alike; none is removed. Guarded by
  // mutex_, as is closed_.
  std::deque<json> lines_;
  bool closed_ = false;
  std::thread reader_;
};

int failed(const std::string& why, const fs::path& log) {
  std::fprintf(stderr, "listen demo: %s (the program's log: %s)\n", why.c_str(), log.c_str());
  return 1;
}

// Strings go in without quotes and other values as JSON: ["a", 2] with " | " gives "a | 2".
std::string joined(const json& list, const char* separator) {
  std::string out;
  for (const auto& v : list) {
    if (!out.empty()) out += separator;
    out += v.is_string() ? v.get<std::string>() : v.dump();
  }
  return out;
}

void print_request(const json& r) {
  std::printf("\nQuestion: %s\n", r.value("question", "").c_str());
  std::printf("Answer: %s\n", r.value("answer", "").c_str());
  std::printf("Cues: %s\n", joined(r.value("cues", json::array()), " | ").c_str());
  std::printf("Suggestions:\n");
  for (const auto& s : r.value("suggestions", json::array()))
    std::printf("  - %s: %s\n", s.value("label", "").c_str(), s.value("instruction", "").c_str());
}

int run(const std::string& program, const fs::path& script_path) {
  auto script_text = read_file(script_path);
  if (!script_text) return failed("cannot read " + script_path.string(), "-");
  std::string error;
  auto script = vrix::standin::parse_realtime_script(*script_text, &error);
  if (!script) return failed(script_path.string() + ": " + error, "-");

  // mkdtemp writes the chosen name over the X's, so this must be a writable array.
  char tmpl[] = "/tmp/vrix-listen-demo-XXXXXX";
  if (!mkdtemp(tmpl)) return failed("cannot make a temporary folder", "-");
  const fs::path dir = tmpl;
  fs::create_directories(dir / "run");
  fs::permissions(dir / "run", fs::perms::owner_all, fs::perm_options::replace);
  const fs::path log = dir / "program.log";

  auto model = std::make_shared<vrix::standin::AccountModel>();
  model->add_token(kToken);
  // One object shared by the session route and the realtime server, so both work from the same
  // secrets.
  auto secrets = std::make_shared<vrix::standin::RealtimeSecrets>();
  vrix::standin::Server http;
  vrix::standin::install_service_routes(http, model);
  vrix::standin::install_realtime_session_route(http, model, secrets);
  vrix::standin::RealtimeServer realtime(dir / "realtime-ca.pem", secrets);
  realtime.set_script(std::move(*script));

  const char* audio = std::getenv("VRIX_DEV_FAKE_AUDIO");
  // Declared after both servers and so destroyed before them: on an early return the program is
  // killed while the servers it talks to still exist.
  HeadlessProgram app(program,
                      {"VRIX_API_URL_DEV=" + http.base_url(), "VRIX_DEV_REALTIME_URL=" + realtime.origin(),
                       "VRIX_DEV_CA_FILE=" + realtime.ca_file().string(),
                       std::string("VRIX_DEV_FAKE_AUDIO=") + (audio && *audio ? audio : "tone"),
                       std::string("VRIX_DEV_AUTH_TOKEN=") + kToken, "VRIX_DEV_KEYCHAIN=memory",
                       "XDG_DATA_HOME=" + (dir / "data").string(), "XDG_STATE_HOME=" + (dir / "state").string(),
                       "XDG_RUNTIME_DIR=" + (dir / "run").string()},
                      log);

  // As a window does at launch: the program learns its session token (also for its usage reports).
  auto auth = app.call("get_auth_state", json::object());
  // When the answer has neither "ok" nor "err", the whole of it goes into the message.
  if (!auth.contains("ok")) return failed("no sign-in state: " + auth.value("err", auth.dump()), log);
  auto started = app.call("start_realtime_session", {{"token", kToken}});
  if (!started.contains("ok")) return failed("the session did not start: " + started.value("err", started.dump()), log);
  if (!app.wait_for_events("realtime:answer-end", 1, 60s)) return failed("no answer to the spoken question", log);

  auto listed = app.call("get_listen_requests", json::object());
  if (!listed.contains("ok") || !listed["ok"].is_array() || listed["ok"].empty()) return failed("no listen request", log);
  const json first = listed["ok"][0];
  const json suggestions = first.value("suggestions", json::array());
  // Must come before suggestions[0] below, since indexing a constant JSON array past its end is
  // undefined.
  if (suggestions.empty()) return failed("the answer came without follow-up suggestions", log);
  auto followed = app.call("follow_up_listen_request",
                           {{"parentId", first["id"]}, {"instruction", suggestions[0].value("instruction", "")}});
  if (!followed.contains("ok")) return failed("the follow-up was refused: " + followed.value("err", followed.dump()), log);
  // Two, because the first answer's event is still counted.
  if (!app.wait_for_events("realtime:answer-end", 2, 60s)) return failed("no answer to the follow-up", log);

  auto stopped = app.call("stop_realtime_session", json::object());
  if (!stopped.contains("ok")) return failed("the session did not stop: " + stopped.value("err", stopped.dump()), log);
  // The wait guarantees that requests_to has an element 0 on the next line.
  if (!http.wait_for_requests(vrix::standin::kUsageReportPath, 1, 30s)) return failed("the session's usage was not reported", log);
  auto report = json::parse(http.requests_to(vrix::standin::kUsageReportPath)[0].body, nullptr, false);
  // Fetched again because the earlier list was taken before the follow-up was asked.
  auto settled = app.call("get_listen_requests", json::object());

  std::printf("Transcript:\n");
  for (const auto& item : app.events_named("realtime:transcript-final")) std::printf("  %s\n", item.value("text", "").c_str());
  if (settled.contains("ok") && settled["ok"].is_array())
    for (const auto& r : settled["ok"]) print_request(r);
  std::printf("\nusage recorded: %s tokens\n", report.is_object() && report.contains("totalTokens") ? report["totalTokens"].dump().c_str() : "?");
  // Puts the report out ahead of any failure message on stderr, even when stdout is a buffered
  // pipe.
  std::fflush(stdout);
  // The program must have ended before its folder is removed. Failures return before the removal,
  // so the log they name stays to be read.
  if (!app.finish(10s)) return failed("the program did not end cleanly", log);
  std::error_code ec;
  fs::remove_all(dir, ec);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string program;
  fs::path script = fs::path(VRIX_DEMO_SCRIPT);
  bool usage = false;
  // An option without its value fails the i + 1 < argc test and ends in the usage message, like an
  // unknown one.
  for (int i = 1; i < argc && !usage; ++i) {
    const std::string a = argv[i];
    if (a == "--program" && i + 1 < argc) program = argv[++i];
    else if (a == "--script" && i + 1 < argc) script = argv[++i];
    else usage = true;
  }
  if (usage || program.empty()) {
    std::fprintf(stderr, "usage: %s --program PATH [--script FILE]\n", argv[0]);
    return 2;
  }
  // Catching here also makes sure the stack is unwound, which an exception leaving main does not
  // guarantee, so the program is killed and the servers are destroyed.
  try {
    return run(program, script);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "listen demo: %s\n", e.what());
    return 1;
  }
}
