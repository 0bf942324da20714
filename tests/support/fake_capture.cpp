// A stand-in for the system-audio capture executable, driven by its own options so that tests can play
// every behaviour the application must cope with. Tests install it as <resources>/native-bin/audiotee
// through a small shell wrapper that passes the options, then "--", then the application's arguments:
//
//   fake_capture [options] -- <arguments the application passed>
//
//   --record-argv FILE   write the application's arguments to FILE, one per line
//   --pid-file FILE      write the process id to FILE
//   --tone HZ            play a sine of HZ (default: silence, all-zero samples)
//   --amplitude A        peak of the tone, 0 to 1 (default 0.5)
//   --value S            every sample is S (a constant signal)
//   --rate N             samples per second (default: the value after --sample-rate, else 24000)
//   --delay-ms N         first audio N ms after the start
//   --wait-for-signal    first audio only once the process gets SIGUSR1 (blocked before the pid file
//                        is written, so a signal sent as soon as the pid is known is never lost)
//   --exit-after-ms N    end with status 0 N ms after the start
//   --chunk-bytes N      bytes per write, odd sizes allowed (default: 20 ms of audio)
//   --interval-ms N      pause between writes (default: the duration of one write)
//   --max-bytes N        write no more than N bytes of audio, then stay idle
//   --exit-at-max        with --max-bytes: end with status 0 once they are written, so that the
//                        reader's end of the stream tells a test it has read all of it
//   --stderr TEXT        write TEXT to standard error (\n, \r and \\ are unescaped); each option is one
//                        write, 30 ms after the previous one, before the first audio
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

std::string unescape(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size()) {
      char c = s[++i];
      out += c == 'n' ? '\n' : c == 'r' ? '\r' : c;
    } else {
      out += s[i];
    }
  }
  return out;
}

bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string record_argv, pid_file;
  double tone = 0, amplitude = 0.5;
  std::optional<int> value;
  long rate = 0, delay_ms = 0, exit_after_ms = -1, chunk_bytes = 0, interval_ms = -1, max_bytes = -1;
  bool exit_at_max = false;
  bool wait_for_signal = false;
  std::vector<std::string> stderr_writes;
  std::vector<std::string> passed;

  int i = 1;
  for (; i < argc; ++i) {
    std::string a = argv[i];
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "fake_capture: %s needs a value\n", a.c_str());
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "--") {
      ++i;
      break;
    }
    if (a == "--record-argv") record_argv = next();
    else if (a == "--pid-file") pid_file = next();
    else if (a == "--tone") tone = std::stod(next());
    else if (a == "--amplitude") amplitude = std::stod(next());
    else if (a == "--value") value = std::stoi(next());
    else if (a == "--rate") rate = std::stol(next());
    else if (a == "--delay-ms") delay_ms = std::stol(next());
    else if (a == "--exit-after-ms") exit_after_ms = std::stol(next());
    else if (a == "--chunk-bytes") chunk_bytes = std::stol(next());
    else if (a == "--interval-ms") interval_ms = std::stol(next());
    else if (a == "--max-bytes") max_bytes = std::stol(next());
    else if (a == "--exit-at-max") exit_at_max = true;
    else if (a == "--wait-for-signal") wait_for_signal = true;
    else if (a == "--stderr") stderr_writes.push_back(unescape(next()));
    else {
      std::fprintf(stderr, "fake_capture: unknown option %s\n", a.c_str());
      return 2;
    }
  }
  for (; i < argc; ++i) passed.emplace_back(argv[i]);
  for (std::size_t k = 0; k + 1 < passed.size(); ++k)
    if (passed[k] == "--sample-rate" && rate == 0) rate = std::atol(passed[k + 1].c_str());
  if (rate <= 0) rate = 24000;
  if (chunk_bytes <= 0) chunk_bytes = rate / 50 * 2;
  if (interval_ms < 0) interval_ms = static_cast<long>(chunk_bytes * 1000 / (2 * rate));

  sigset_t go;
  sigemptyset(&go);
  sigaddset(&go, SIGUSR1);
  if (wait_for_signal) sigprocmask(SIG_BLOCK, &go, nullptr);

  // The arguments first: once the process id is there, both are.
  if (!record_argv.empty()) {
    std::ofstream out(record_argv);
    for (auto& p : passed) out << p << '\n';
  }
  if (!pid_file.empty()) {
    std::string tmp = pid_file + ".tmp";
    std::ofstream(tmp) << ::getpid() << '\n';
    std::rename(tmp.c_str(), pid_file.c_str());
  }

  // A closed standard output ends the fake like the real executable.
  ::signal(SIGPIPE, SIG_DFL);
  const auto start = Clock::now();
  auto elapsed_ms = [&] { return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count(); };
  auto sleep_until_ms = [&](long at) {
    while (elapsed_ms() < at) {
      if (exit_after_ms >= 0 && elapsed_ms() >= exit_after_ms) std::exit(0);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  };

  for (std::size_t k = 0; k < stderr_writes.size(); ++k) {
    if (k > 0) std::this_thread::sleep_for(std::chrono::milliseconds(30));
    write_all(STDERR_FILENO, stderr_writes[k].data(), stderr_writes[k].size());
  }

  if (wait_for_signal) {
    int got = 0;
    sigwait(&go, &got);
  }
  sleep_until_ms(delay_ms);

  // The signal as one continuous byte stream, cut into writes of chunk_bytes whatever the sample
  // boundaries.
  std::uint64_t sample_index = 0;
  std::string pending;  // bytes of the stream not yet written
  long written = 0;
  long next_at = elapsed_ms();
  for (;;) {
    if (exit_after_ms >= 0 && elapsed_ms() >= exit_after_ms) return 0;
    if (max_bytes >= 0 && written >= max_bytes) {
      if (exit_at_max) return 0;
      sleep_until_ms(exit_after_ms >= 0 ? exit_after_ms : elapsed_ms() + 1000);
      continue;
    }
    long want = chunk_bytes;
    if (max_bytes >= 0) want = std::min(want, max_bytes - written);
    while (static_cast<long>(pending.size()) < want) {
      double s = value ? *value : amplitude * 32767.0 * std::sin(2 * M_PI * tone * static_cast<double>(sample_index) / rate);
      auto v = static_cast<std::int16_t>(std::lround(s));
      pending += static_cast<char>(static_cast<std::uint16_t>(v) & 0xff);
      pending += static_cast<char>(static_cast<std::uint16_t>(v) >> 8);
      ++sample_index;
    }
    if (!write_all(STDOUT_FILENO, pending.data(), static_cast<std::size_t>(want))) return 0;
    pending.erase(0, static_cast<std::size_t>(want));
    written += want;
    next_at += interval_ms;
    sleep_until_ms(next_at);
  }
}
