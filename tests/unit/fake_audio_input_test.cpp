/*
 * Checks the scripted audio input that stands in for a real device. A FakeAudioScript chooses the
 * source, pacing and failures; the input built from it reports a configuration, builds a stream
 * for matching settings and passes buffers to the callback once the stream has started. Under
 * manual pacing the test pulls buffers with deliver(), while under real-time pacing they arrive by
 * themselves from another thread. The WAV cases write small files to the temporary directory and
 * remove them afterwards.
 */
#include "audio/fake_audio_input.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

namespace vrix::platform::audio {
namespace {

using namespace std::chrono_literals;

// A minimal RIFF/WAVE file: format 1 (PCM, 16-bit) or 3 (float, 32-bit).
std::string write_wav(const std::string& name, std::uint16_t format, std::uint32_t rate, std::uint16_t channels,
                      const std::vector<std::uint8_t>& data) {
  // The process id keeps test processes running at the same time from overwriting each other's
  // file.
  auto path = (std::filesystem::temp_directory_path() / (name + std::to_string(getpid()) + ".wav")).string();
  std::uint16_t bits = format == 1 ? 16 : 32;
  // RIFF numbers are little-endian, so the low byte goes first: 24000 is 0x5DC0 and is stored as
  // C0 5D 00 00.
  auto u32 = [](std::vector<std::uint8_t>& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  auto u16 = [](std::vector<std::uint8_t>& b, std::uint16_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
  };
  std::vector<std::uint8_t> b = {'R', 'I', 'F', 'F'};
  // The RIFF size leaves out its own first 8 bytes: 4 for "WAVE", 24 for the format chunk and 8
  // for the data chunk's header make 36. Six bytes of samples give 42.
  u32(b, static_cast<std::uint32_t>(36 + data.size()));
  for (char c : std::string("WAVEfmt ")) b.push_back(static_cast<std::uint8_t>(c));
  u32(b, 16);
  u16(b, format);
  u16(b, channels);
  u32(b, rate);
  // Bytes per second, then bytes per frame: 24000 Hz mono at 16 bits gives 48000 and 2, and 16000
  // Hz stereo float gives 128000 and 8.
  u32(b, rate * channels * bits / 8);
  u16(b, static_cast<std::uint16_t>(channels * bits / 8));
  u16(b, bits);
  for (char c : std::string("data")) b.push_back(static_cast<std::uint8_t>(c));
  u32(b, static_cast<std::uint32_t>(data.size()));
  b.insert(b.end(), data.begin(), data.end());
  // The temporary stream closes at the end of this statement, so the file is complete on disk
  // before the path is returned.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  return path;
}

TEST(FakeAudioInput, WavSourceTakesTheFilesRateChannelsAndSamplesInALoop) {
  // 16-bit samples 16384, -32768, 0 at 24 kHz mono.
  auto path = write_wav("vrix-fake-pcm", 1, 24000, 1, {0x00, 0x40, 0x00, 0x80, 0x00, 0x00});
  FakeAudioScript script;
  script.source = FakeAudioScript::Source::wav;
  script.wav_path = path;
  script.pacing = FakeAudioScript::Pacing::manual;
  // One frame more than the file holds, so a single buffer has to wrap round to the first sample.
  script.buffer_frames = 4;
  FakeAudioInput input(script);
  auto config = input.default_input_config(*input.default_input_device());
  ASSERT_TRUE(config) << config.error();
  EXPECT_EQ(config->sample_rate, 24000u);
  EXPECT_EQ(config->channels, 1u);

  std::vector<float> got;
  auto stream = input.build_input_stream({}, 24000, 1, [&](std::span<const float> b) { got.assign(b.begin(), b.end()); },
                                         [](const std::string&) {});
  ASSERT_TRUE(stream);
  EXPECT_EQ(input.deliver(), 0u) << "nothing before the start";
  ASSERT_TRUE((*stream)->start());
  ASSERT_EQ(input.deliver(), 1u);
  // 16-bit samples are divided by 32768: 16384 becomes 0.5 and -32768 becomes -1.0. The fourth
  // value is the first sample again.
  EXPECT_EQ(got, (std::vector<float>{0.5f, -1.0f, 0.0f, 0.5f}));
  std::filesystem::remove(path);
}

TEST(FakeAudioInput, FloatWavIsReadAsIsAndOtherFilesFailTheConfiguration) {
  float samples[] = {0.25f, -0.75f};
  std::vector<std::uint8_t> data(sizeof samples);
  // Copies the floats in the host's byte order, which matches the WAV format on a little-endian
  // machine.
  std::memcpy(data.data(), samples, sizeof samples);
  auto path = write_wav("vrix-fake-float", 3, 16000, 2, data);
  auto wav = read_wav_file(path);
  ASSERT_TRUE(wav) << wav.error();
  EXPECT_EQ(wav->sample_rate, 16000u);
  EXPECT_EQ(wav->channels, 2u);
  EXPECT_EQ(wav->samples, (std::vector<float>{0.25f, -0.75f}));
  std::filesystem::remove(path);

  FakeAudioScript script;
  script.source = FakeAudioScript::Source::wav;
  script.wav_path = "/nonexistent/vrix.wav";
  FakeAudioInput input(script);
  // A file that cannot be read is reported when the configuration is asked for, before a stream is
  // built.
  EXPECT_FALSE(input.default_input_config(InputDevice{}));
}

TEST(FakeAudioInput, DevelopmentSettingNamesTheSource) {
  struct Case {
    const char* text;
    bool ok;
    // Compared only where ok is true; the value in the "loud" row is a filler.
    FakeAudioScript::Source source;
  } cases[] = {
      {"tone", true, FakeAudioScript::Source::tone},
      {"silence", true, FakeAudioScript::Source::silence},
      {"nothing", true, FakeAudioScript::Source::nothing},
      {"wav:/tmp/x.wav", true, FakeAudioScript::Source::wav},
      {"loud", false, FakeAudioScript::Source::tone},
  };
  for (const auto& c : cases) {
    auto s = fake_audio_script_from_text(c.text);
    // Has to be an ASSERT: the lines below dereference the result, which is empty for a refused
    // text.
    ASSERT_EQ(s.has_value(), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(s->source, c.source) << c.text;
    }
  }
  EXPECT_EQ(fake_audio_script_from_text("wav:/tmp/x.wav")->wav_path, "/tmp/x.wav");
}

TEST(FakeAudioInput, RealTimePacingDeliversUntilTheScriptedErrorAndStopsAtRelease) {
  FakeAudioScript script;  // real time, 512 frames at 48 kHz: a buffer every 10.7 ms
  script.error_after_buffers = 3;
  FakeAudioInput input(script);
  // Atomic because the callbacks run on another thread while this one polls. Both counters are
  // declared before the stream, so they outlive the callbacks that refer to them.
  std::atomic<int> buffers{0};
  std::atomic<int> errors{0};
  auto stream = input.build_input_stream({}, 48000, 2,
                                         [&](std::span<const float> b) {
                                           // 512 frames of 2 channels, counted in samples.
                                           EXPECT_EQ(b.size(), 1024u);
                                           ++buffers;
                                         },
                                         [&](const std::string& e) {
                                           EXPECT_EQ(e, "the device is no longer available");
                                           ++errors;
                                         });
  ASSERT_TRUE(stream);
  ASSERT_TRUE((*stream)->start());
  // Three buffers take about 32 ms; the deadline only keeps a missing error from hanging the test.
  auto deadline = std::chrono::steady_clock::now() + 5s;
  while (errors == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(buffers, 3);
  EXPECT_EQ(errors, 1);
  // Destroys the stream while the input lives on, so the input can still be asked about the
  // release.
  stream->reset();
  EXPECT_EQ(input.streams_released(), 1u);
  EXPECT_FALSE(input.running());
}

TEST(FakeAudioInput, ScriptedStartFailures) {
  FakeAudioScript script;
  script.pacing = FakeAudioScript::Pacing::manual;
  script.build_error = "build refused";
  FakeAudioInput refused(script);
  auto built = refused.build_input_stream({}, 48000, 2, [](std::span<const float>) {}, [](const std::string&) {});
  ASSERT_FALSE(built);
  EXPECT_EQ(built.error(), "build refused");

  // Cleared because a build error would stop the second input before its start error could be
  // reached.
  script.build_error.reset();
  script.start_error = "start refused";
  FakeAudioInput unstartable(script);
  auto stream = unstartable.build_input_stream({}, 48000, 2, [](std::span<const float>) {}, [](const std::string&) {});
  ASSERT_TRUE(stream);
  EXPECT_EQ((*stream)->start().error(), "start refused");
  EXPECT_FALSE(unstartable.running());
  // This script has no build error left, so the refusal comes from 44100 Hz differing from the
  // 48000 Hz accepted above.
  EXPECT_FALSE(unstartable.build_input_stream({}, 44100, 2, [](std::span<const float>) {}, [](const std::string&) {}))
      << "the stream must use the device's configuration";
}

}  // namespace
}  // namespace vrix::platform::audio
