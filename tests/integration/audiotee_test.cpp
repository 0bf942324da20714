// Our audiotee against a real sound server: the private PulseAudio of scripts/test-services.sh, whose
// default output is the null sink "vrix_null". A tone played into that sink must come out of audiotee
// at the tone's frequency.
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "process/child_process.hpp"
#include "sound_server.hpp"

namespace vrix {
namespace {

using platform::ChildProcess;
using namespace std::chrono_literals;

constexpr int kRate = 24000;

// Samples from `fd` until `count` were read or `timeout` passed.
std::vector<std::int16_t> read_samples(int fd, std::size_t count, std::chrono::milliseconds timeout) {
  std::vector<std::uint8_t> bytes;
  auto until = std::chrono::steady_clock::now() + timeout;
  std::uint8_t buf[8192];
  while (bytes.size() < count * 2 && std::chrono::steady_clock::now() < until) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    bytes.insert(bytes.end(), buf, buf + n);
  }
  std::vector<std::int16_t> samples(bytes.size() / 2);
  for (std::size_t i = 0; i < samples.size(); ++i)
    samples[i] = static_cast<std::int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  return samples;
}

double rms(const std::int16_t* s, std::size_t n) {
  double sum = 0;
  for (std::size_t i = 0; i < n; ++i) sum += double(s[i]) * s[i];
  return n ? std::sqrt(sum / n) : 0;
}

// The frequency of one block from its upward zero crossings, or nothing when it holds too few.
std::optional<double> block_frequency(const std::int16_t* s, std::size_t n) {
  std::size_t first = 0, last = 0, crossings = 0;
  for (std::size_t i = 1; i < n; ++i)
    if (s[i - 1] < 0 && s[i] >= 0) {
      if (crossings == 0) first = i;
      last = i;
      ++crossings;
    }
  if (crossings < 2) return std::nullopt;
  return double(crossings - 1) * kRate / double(last - first);
}

// Frequency of the loud part of `samples`: the median over its 20 ms blocks, so that audio the
// sound server drops on a busy machine (a jump in phase inside one block) skews no more than the
// blocks it falls in.
double tone_frequency(const std::vector<std::int16_t>& samples) {
  const std::size_t block = kRate / 50;
  std::vector<double> per_block;
  for (std::size_t at = 0; at + block <= samples.size(); at += block)
    if (rms(&samples[at], block) > 1000)
      if (auto f = block_frequency(&samples[at], block)) per_block.push_back(*f);
  // Half a second of tone at least.
  if (per_block.size() < 25) return 0;
  std::nth_element(per_block.begin(), per_block.begin() + std::ptrdiff_t(per_block.size() / 2), per_block.end());
  return per_block[per_block.size() / 2];
}

TEST(Audiotee, RefusesAMissingOrBadSampleRate) {
  for (auto args : {std::vector<std::string>{}, {"--sample-rate", "fast"}, {"--sample-rate"}, {"--bogus"}}) {
    auto child = ChildProcess::spawn(VRIX_AUDIOTEE_PATH, args);
    ASSERT_TRUE(child) << child.error();
    EXPECT_EQ(child->wait().code, 2);
  }
}

TEST(Audiotee, RecordsTheToneThatIsPlayedAtItsFrequency) {
  if (!test::sound_server_available()) GTEST_SKIP() << test::kNoSoundServer;
  auto tee = ChildProcess::spawn(VRIX_AUDIOTEE_PATH, {"--sample-rate", std::to_string(kRate)});
  ASSERT_TRUE(tee) << tee.error();
  auto out = tee->take_stdout();
  // It records before anything plays: the monitor of an idle null sink gives silence.
  auto before = read_samples(out.get(), kRate / 10, 5s);
  ASSERT_EQ(before.size(), std::size_t(kRate / 10)) << "audiotee gave no audio";

  test::TonePlayer player(1000, 3);
  ASSERT_TRUE(player.playing()) << "sox or paplay could not play the tone";
  auto recorded = read_samples(out.get(), kRate * 3, 8s);

  double f = tone_frequency(recorded);
  EXPECT_NEAR(f, 1000.0, 10.0) << "recorded " << recorded.size() << " samples";

  // SIGTERM ends it cleanly.
  ::kill(tee->pid(), SIGTERM);
  auto exit = tee->wait_for(5s);
  ASSERT_TRUE(exit) << "audiotee did not end on SIGTERM";
  EXPECT_EQ(exit->code, 0);
}

TEST(Audiotee, EndsWhenItsOutputCloses) {
  if (!test::sound_server_available()) GTEST_SKIP() << test::kNoSoundServer;
  auto tee = ChildProcess::spawn(VRIX_AUDIOTEE_PATH, {"--sample-rate", "24000"});
  ASSERT_TRUE(tee) << tee.error();
  auto out = tee->take_stdout();
  ASSERT_FALSE(read_samples(out.get(), 100, 5s).empty());
  out.reset();
  auto exit = tee->wait_for(5s);
  ASSERT_TRUE(exit) << "audiotee kept running after its output closed";
  EXPECT_EQ(exit->code, 0);
}

}  // namespace
}  // namespace vrix
