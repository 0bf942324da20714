// audiotee: records the sound the other applications play — the monitor source of the default output
// of the PulseAudio (or PipeWire) sound server — and writes it to standard output as raw signed 16-bit
// little-endian mono samples at the requested rate, with no header. Status lines go to standard error.
//
//   audiotee --sample-rate 24000 [--device SOURCE]
//
// It ends on SIGTERM or SIGINT, when its standard output is closed, or when the sound server goes away
// (exit status 1). Without --device it records "@DEFAULT_MONITOR@", which the server resolves to the
// monitor of whichever output is the default when the stream connects.
#include <pulse/error.h>
#include <pulse/simple.h>

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

volatile std::sig_atomic_t g_stop = 0;

void on_stop_signal(int) { g_stop = 1; }

void status(const std::string& line) {
  std::fprintf(stderr, "audiotee: %s\n", line.c_str());
  std::fflush(stderr);
}

void usage() {
  std::fprintf(stderr, "usage: audiotee --sample-rate N [--device SOURCE]\n");
}

// Writes all of `data`; false when standard output is closed or fails.
bool write_all(const unsigned char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(STDOUT_FILENO, data, size);
    if (n < 0) {
      if (errno == EINTR) {
        if (g_stop) return false;
        continue;
      }
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  long rate = 0;
  std::string device = "@DEFAULT_MONITOR@";
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--sample-rate" && i + 1 < argc) {
      char* end = nullptr;
      rate = std::strtol(argv[++i], &end, 10);
      if (!end || *end != '\0') rate = 0;
    } else if (a == "--device" && i + 1 < argc) {
      device = argv[++i];
    } else if (a == "--help" || a == "-h") {
      usage();
      return 0;
    } else {
      status("unknown argument " + a);
      usage();
      return 2;
    }
  }
  if (rate < 8000 || rate > 192000) {
    status("--sample-rate must be a whole number of samples per second between 8000 and 192000");
    usage();
    return 2;
  }

  // A closed standard output shows as EPIPE on write instead of ending the process silently.
  std::signal(SIGPIPE, SIG_IGN);
  struct sigaction sa {};
  sa.sa_handler = on_stop_signal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);

  pa_sample_spec spec{};
  spec.format = PA_SAMPLE_S16LE;
  spec.rate = static_cast<std::uint32_t>(rate);
  spec.channels = 1;

  // Fragments of 20 ms keep the latency low without waking the reader too often.
  const std::size_t fragment = static_cast<std::size_t>(rate) / 50 * 2;
  pa_buffer_attr attr{};
  attr.maxlength = static_cast<std::uint32_t>(-1);
  attr.tlength = static_cast<std::uint32_t>(-1);
  attr.prebuf = static_cast<std::uint32_t>(-1);
  attr.minreq = static_cast<std::uint32_t>(-1);
  attr.fragsize = static_cast<std::uint32_t>(fragment);

  int error = 0;
  pa_simple* stream = pa_simple_new(nullptr, "audiotee", PA_STREAM_RECORD, device.c_str(), "system audio", &spec,
                                    nullptr, &attr, &error);
  if (!stream) {
    status("cannot record " + device + ": " + pa_strerror(error));
    return 1;
  }
  status("recording " + device + " at " + std::to_string(rate) + " Hz, mono s16le");

  std::vector<unsigned char> buffer(fragment);
  int exit_status = 0;
  while (!g_stop) {
    if (pa_simple_read(stream, buffer.data(), buffer.size(), &error) < 0) {
      status(std::string("recording stopped: ") + pa_strerror(error));
      exit_status = 1;
      break;
    }
    if (g_stop) break;
    if (!write_all(buffer.data(), buffer.size())) {
      if (!g_stop) status("standard output closed, stopping");
      break;
    }
  }
  if (g_stop) status("stopping on signal");
  pa_simple_free(stream);
  return exit_status;
}
