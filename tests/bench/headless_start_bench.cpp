// `vrix --headless` from the spawn to its first answer (one get_settings line; the event lines that
// may come before it are passed over), next to the least a start must do: headless_floor, a C program
// with SQLite and stdio alone running the program's own statements on the same four databases,
// reading the settings file and writing the same answer line; and headless_floor_probe, the same work
// through the program's code and linked with the program's libraries. Each run is a new process on
// the same data folder. The answers are compared, so the floors do the same work.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

// The data folder of every run, removed when the benchmark ends.
struct Folder {
  fs::path dir;
  Folder() {
    char name[] = "/tmp/vrix-start-bench-XXXXXX";
    if (!mkdtemp(name)) std::abort();
    dir = name;
    fs::create_directories(dir / "run");
    fs::permissions(dir / "run", fs::perms::owner_all);
  }
  ~Folder() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

const fs::path& folder() {
  static const Folder f;
  return f.dir;
}

struct Run {
  double seconds = 0;
  double cpu_seconds = 0;  // the process's user and system time, its whole run (the exit included)
  std::string answer;
  bool ok = false;
};

// Spawns `argv` with the data folder's environment, writes the request, and times the first line.
Run run_once(const std::vector<std::string>& argv) {
  Run r;
  int to_child[2], from_child[2];
  if (pipe(to_child) != 0 || pipe(from_child) != 0) return r;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, to_child[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, from_child[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclose(&actions, to_child[1]);
  posix_spawn_file_actions_addclose(&actions, from_child[0]);
  std::vector<std::string> env_text = {"XDG_DATA_HOME=" + (folder() / "data").string(),
                                       "XDG_STATE_HOME=" + (folder() / "state").string(),
                                       "XDG_RUNTIME_DIR=" + (folder() / "run").string(),
                                       "HOME=" + folder().string(), "PATH=/usr/bin:/bin"};
  std::vector<char*> env, args;
  for (auto& e : env_text) env.push_back(e.data());
  env.push_back(nullptr);
  for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  close(to_child[0]);
  close(from_child[1]);
  if (rc != 0) return r;
  const std::string request = "{\"id\":1,\"cmd\":\"get_settings\"}\n";
  if (write(to_child[1], request.data(), request.size()) != static_cast<ssize_t>(request.size())) return r;
  // The answer is the first line that is not an event: the program may announce states before it.
  for (bool answered = false; !answered;) {
    std::string line;
    char c = 0;
    bool ended = false;
    while (!(ended = read(from_child[0], &c, 1) != 1) && c != '\n') line.push_back(c);
    answered = ended || !line.starts_with("{\"event\"");
    if (answered) r.answer = std::move(line);
  }
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  close(to_child[1]);  // the program ends when its input does
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6; };
  r.cpu_seconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
  close(from_child[0]);
  r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && !r.answer.empty();
  return r;
}

const std::string kProgram = std::string(VRIX_BINARY_DIR) + "/src/vrix";
const std::string kLinkedFloor = std::string(VRIX_BINARY_DIR) + "/tests/headless_floor_probe";
const std::string kFloor = std::string(VRIX_BINARY_DIR) + "/tests/headless_floor";

void time_runs(benchmark::State& state, const std::vector<std::string>& argv) {
  const Run program = run_once({kProgram, "--headless"});  // also creates the databases
  double cpu = 0;
  for (auto _ : state) {
    Run r = run_once(argv);
    if (!r.ok) {
      state.SkipWithError("the process gave no answer");
      break;
    }
    if (r.answer != program.answer) {
      state.SkipWithError(("a different answer: " + r.answer).c_str());
      break;
    }
    state.SetIterationTime(r.seconds);
    cpu += r.cpu_seconds;
  }
  if (state.iterations() > 0) state.counters["cpu_ms"] = cpu * 1e3 / static_cast<double>(state.iterations());
}

void BM_HeadlessStartToFirstAnswer(benchmark::State& state) { time_runs(state, {kProgram, "--headless"}); }
BENCHMARK(BM_HeadlessStartToFirstAnswer)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_MinimalStartToFirstAnswer(benchmark::State& state) { time_runs(state, {kFloor}); }
BENCHMARK(BM_MinimalStartToFirstAnswer)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_LinkedMinimalStartToFirstAnswer(benchmark::State& state) { time_runs(state, {kLinkedFloor}); }
BENCHMARK(BM_LinkedMinimalStartToFirstAnswer)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
