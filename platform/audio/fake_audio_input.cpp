/*
 * Plays the part of a sound device from a script, with no hardware behind it. Building a stream
 * makes a callback state shared with the input's core, and starting it publishes that state as the
 * current one. Buffers then reach the data callback from the stream's own thread or from a test's
 * delivery call. Both routes meet in one function, which takes the state's callback mutex first
 * and the core's mutex briefly inside it; code that needs both must keep that order. Destroying
 * the stream stops the thread, drops the callbacks and counts the release.
 */
#include "audio/fake_audio_input.hpp"

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <numbers>
#include <thread>

namespace vrix::platform::audio {

namespace {

// Builds the value byte by byte, so neither the host's byte order nor the pointer's alignment
// matters: 80 BB 00 00 gives 0xBB80, or 48000. The casts come before the shifts because a byte
// promoted to int could overflow when shifted by 24.
std::uint32_t le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

}  // namespace

Result<WavSamples> read_wav_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail("cannot open " + path);
  std::vector<std::uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The length test comes first so that both comparisons stay inside the buffer. The RIFF size
  // field is not consulted; the bytes actually read set the limit.
  if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 8, "WAVE", 4) != 0)
    return fail(path + " is not a WAV file");
  std::uint16_t format = 0, bits = 0;
  WavSamples out;
  bool have_fmt = false;
  // Walks the chunks, each an 8-byte header (name and size) followed by its body. Fewer than 8
  // bytes left at the end are ignored, and chunks with other names are stepped over.
  for (std::size_t at = 12; at + 8 <= b.size();) {
    std::uint32_t size = le32(b.data() + at + 4);
    std::size_t body = at + 8;
    // Compared by subtraction so that a huge size cannot wrap the sum; the loop condition
    // guarantees that `body` is at most `b.size()`.
    if (size > b.size() - body) return fail(path + ": truncated chunk");
    if (std::memcmp(b.data() + at, "fmt ", 4) == 0 && size >= 16) {
      format = le16(b.data() + body);
      out.channels = le16(b.data() + body + 2);
      out.sample_rate = le32(b.data() + body + 4);
      bits = le16(b.data() + body + 14);
      // The sub-format occupies bytes 24 and 25 of the chunk, hence the minimum size of 26.
      if (format == 0xfffe && size >= 26) format = le16(b.data() + body + 24);  // extensible: sub-format
      have_fmt = true;
    } else if (std::memcmp(b.data() + at, "data", 4) == 0) {
      // The samples cannot be decoded until the format and bit depth are known, so the order of
      // the two chunks matters.
      if (!have_fmt) return fail(path + ": data before fmt");
      if (format == 1 && bits == 16) {
        // The bound `i + 1 < size` leaves out an odd last byte. Dividing by 32768 maps -32768 to
        // -1.0 and 16384 to 0.5, so the result never reaches +1.0.
        for (std::size_t i = 0; i + 1 < size; i += 2)
          out.samples.push_back(static_cast<float>(static_cast<std::int16_t>(le16(b.data() + body + i))) / 32768.0f);
      } else if (format == 3 && bits == 32) {
        for (std::size_t i = 0; i + 3 < size; i += 4) {
          std::uint32_t u = le32(b.data() + body + i);
          float f;
          // Copies the bit pattern, which a cast of the integer's value would not preserve.
          std::memcpy(&f, &u, 4);
          out.samples.push_back(f);
        }
      } else {
        return fail(path + ": only 16-bit PCM and 32-bit float WAV files are supported");
      }
    }
    // Chunks start at even offsets, so an odd size is followed by one padding byte: a 5-byte body
    // moves on by 6.
    at = body + size + (size & 1);
  }
  // A file with a good fmt chunk but no data chunk passes with no samples; `next_buffer` then
  // produces silence.
  if (!have_fmt || out.channels == 0 || out.sample_rate == 0) return fail(path + ": no usable fmt chunk");
  return out;
}

Result<FakeAudioScript> fake_audio_script_from_text(std::string_view text) {
  FakeAudioScript s;
  if (text == "tone" || text == "1") {
    s.source = FakeAudioScript::Source::tone;
  } else if (text == "silence") {
    s.source = FakeAudioScript::Source::silence;
  } else if (text == "nothing") {
    s.source = FakeAudioScript::Source::nothing;
  } else if (text.starts_with("wav:")) {
    s.source = FakeAudioScript::Source::wav;
    // The path is copied but not opened here. A bad one shows up when the FakeAudioInput
    // constructor reads the file.
    s.wav_path = std::string(text.substr(4));
  } else {
    return fail("unknown fake audio source \"" + std::string(text) + "\" (tone, silence, nothing, wav:PATH)");
  }
  return s;
}

// One built stream of the fake. Its callbacks are called only under `callback_mutex`, which the
// release also takes, so no callback runs once the release has returned.
struct StreamState {
  std::mutex callback_mutex;
  DataCallback on_data;
  ErrorCallback on_error;
  // Set by `start` and cleared by the release, both under `callback_mutex`. `failed` is separate:
  // once the scripted error has been raised it stays set, and no more buffers go out.
  bool running = false;
  bool failed = false;
  std::size_t position = 0;  // frames produced so far
};

// Shared by the input and its streams through a shared_ptr, so either may be destroyed first.
// `script` and `wav` are fixed once the constructor is done and are read without a lock; `mutex`
// guards the current stream and the counters, which span all streams of this input.
struct FakeAudioInput::Core {
  FakeAudioScript script;
  std::vector<float> wav;  // interleaved samples of the WAV source

  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  std::shared_ptr<StreamState> current;
  std::size_t built = 0;
  std::size_t released = 0;
  std::size_t delivered = 0;

  // Returns a shared copy, so the state outlives the lock. The stream may be released right
  // afterwards, which is why callers test `running` again under `callback_mutex`.
  std::shared_ptr<StreamState> running_stream() const {
    std::lock_guard l(mutex);
    return current;
  }

  // Needs the stream's `callback_mutex` held, because it advances `position`, which carries the
  // signal on from one buffer to the next.
  std::vector<float> next_buffer(StreamState& s) const {
    const std::size_t channels = script.channels;
    std::vector<float> buf(script.buffer_frames * channels, 0.0f);
    for (std::size_t f = 0; f < script.buffer_frames; ++f, ++s.position) {
      float v = 0.0f;
      if (script.source == FakeAudioScript::Source::tone) {
        // The phase comes from the absolute frame number, so there is no jump between buffers. At
        // 48000 Hz a 1000 Hz tone reaches a quarter turn at frame 12, where the sample equals the
        // full amplitude.
        double phase = 2.0 * std::numbers::pi * script.tone_hz * static_cast<double>(s.position) / script.sample_rate;
        v = static_cast<float>(script.tone_amplitude * std::sin(phase));
      }
      for (std::size_t c = 0; c < channels; ++c) {
        // The modulo loops the file, and the test for empty keeps it from dividing by zero. With 6
        // stereo samples, frame 3 channel 1 reads index 7 % 6 = 1, the second channel of the first
        // frame.
        if (script.source == FakeAudioScript::Source::wav && !wav.empty())
          v = wav[(s.position * channels + c) % wav.size()];
        buf[f * channels + c] = v;
      }
    }
    return buf;
  }

  // Delivers one buffer (or raises the scripted error); false when the stream does not run.
  bool deliver_one(const std::shared_ptr<StreamState>& s, const std::vector<float>* samples) {
    // Held through the callback, so a release waits for the callback to return. For the same
    // reason a callback must not destroy its own stream.
    std::lock_guard l(s->callback_mutex);
    if (!s->running || s->failed) return false;
    std::size_t count;
    {
      std::lock_guard g(mutex);
      count = delivered;
    }
    // Tested before delivering: with a limit of 3, three buffers go out and the fourth call raises
    // the error instead. A limit of 0 fails the first call.
    if (script.error_after_buffers && count >= *script.error_after_buffers) {
      s->failed = true;
      if (s->on_error) s->on_error(script.error_text);
      return false;
    }
    if (samples) {
      s->on_data(*samples);
    } else {
      auto buf = next_buffer(*s);
      s->on_data(buf);
    }
    {
      std::lock_guard g(mutex);
      // Counted after the callback has returned, so `buffers_delivered` does not include a buffer
      // still being handled.
      ++delivered;
    }
    changed.notify_all();
    return true;
  }
};

namespace {

class FakeStream final : public InputStream {
 public:
  FakeStream(std::shared_ptr<FakeAudioInput::Core> core, std::shared_ptr<StreamState> state)
      : core_(std::move(core)), state_(std::move(state)) {}

  // The thread is joined before `callback_mutex` is taken, since it may itself be waiting for that
  // mutex. It exists only after a successful start with real-time pacing, hence the joinable test.
  ~FakeStream() override {
    {
      std::lock_guard l(stop_mutex_);
      stopping_ = true;
    }
    stop_cv_.notify_all();
    if (pacer_.joinable()) pacer_.join();
    {
      std::lock_guard l(state_->callback_mutex);
      state_->running = false;
      state_->on_data = nullptr;
      state_->on_error = nullptr;
    }
    {
      std::lock_guard l(core_->mutex);
      // Another stream may have been started since and become the current one; that one must stay.
      if (core_->current == state_) core_->current = nullptr;
    }
    // Runs with no lock held, so the hook may call back into the input, and before the count goes
    // up, so `wait_released` returns true only once the hook has finished.
    if (core_->script.on_release) core_->script.on_release();
    {
      std::lock_guard l(core_->mutex);
      ++core_->released;
    }
    core_->changed.notify_all();
  }

  Result<void> start() override {
    if (core_->script.start_error) return fail(*core_->script.start_error);
    {
      std::lock_guard l(state_->callback_mutex);
      // Set before the state is published below, so that a test woken by `wait_running` can
      // deliver at once.
      state_->running = true;
    }
    {
      std::lock_guard l(core_->mutex);
      core_->current = state_;
    }
    core_->changed.notify_all();
    const auto& script = core_->script;
    // A source of nothing needs a thread only to raise its scripted error.
    bool delivers = script.source != FakeAudioScript::Source::nothing || script.error_after_buffers;
    if (script.pacing == FakeAudioScript::Pacing::real_time && delivers) pacer_ = std::thread([this] { pace(); });
    return {};
  }

 private:
  void pace() {
    const auto& script = core_->script;
    auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(static_cast<double>(script.buffer_frames) / script.sample_rate));
    // Deadlines are absolute and advance by one period, so time spent in the callback does not add
    // up as drift. 512 frames at 48000 Hz give about 10.7 ms.
    auto next = std::chrono::steady_clock::now() + period;
    for (;;) {
      {
        std::unique_lock l(stop_mutex_);
        // Waiting on the condition instead of sleeping lets the destructor end the thread without
        // sitting out the period.
        if (stop_cv_.wait_until(l, next, [&] { return stopping_; })) return;
      }
      next += period;
      if (script.source == FakeAudioScript::Source::nothing) {
        // A silent device still fails on schedule when the script says so.
        std::lock_guard l(state_->callback_mutex);
        if (!state_->failed && script.error_after_buffers) {
          state_->failed = true;
          if (state_->on_error) state_->on_error(script.error_text);
        }
        return;
      }
      if (!core_->deliver_one(state_, nullptr)) return;
    }
  }

  std::shared_ptr<FakeAudioInput::Core> core_;
  std::shared_ptr<StreamState> state_;
  std::thread pacer_;
  std::mutex stop_mutex_;
  std::condition_variable stop_cv_;
  bool stopping_ = false;
};

}  // namespace

FakeAudioInput::FakeAudioInput(FakeAudioScript script) : core_(std::make_shared<Core>()) {
  if (script.source == FakeAudioScript::Source::wav) {
    auto wav = read_wav_file(script.wav_path);
    if (wav) {
      script.sample_rate = wav->sample_rate;
      script.channels = wav->channels;
      core_->wav = std::move(wav->samples);
    } else {
      // A constructor has no result to return, so the read error is kept and comes out of
      // `default_input_config`.
      script.config_error = wav.error().text;
    }
  }
  core_->script = std::move(script);
}

FakeAudioInput::~FakeAudioInput() = default;

Result<InputDevice> FakeAudioInput::default_input_device() {
  // The hook runs for `input_access` too, which goes through this query. A refusal takes
  // precedence over a missing device.
  if (core_->script.on_device_query) core_->script.on_device_query();
  if (core_->script.refuse_client) return fail("access denied by the sound server");
  if (core_->script.no_device) return fail("no default input device");
  return InputDevice{"fake-microphone"};
}

InputAccess FakeAudioInput::input_access() {
  auto device = default_input_device();
  if (device) return InputAccess::available;
  return core_->script.refuse_client ? InputAccess::refused : InputAccess::absent;
}

Result<InputConfig> FakeAudioInput::default_input_config(const InputDevice&) {
  const auto& s = core_->script;
  if (s.config_error) return fail(*s.config_error);
  return InputConfig{s.sample_rate, s.channels, s.default_format_i16 ? SampleFormat::i16 : SampleFormat::f32};
}

Result<std::unique_ptr<InputStream>> FakeAudioInput::build_input_stream(const InputDevice&, std::uint32_t sample_rate,
                                                                        std::uint16_t channels, DataCallback on_data,
                                                                        ErrorCallback on_error) {
  const auto& s = core_->script;
  // Runs before the checks, so the hook also sees builds that fail. Only successful builds are
  // counted, which lets `wait_released` compare the two counters.
  if (s.on_build) s.on_build();
  if (s.build_error) return fail(*s.build_error);
  if (sample_rate != s.sample_rate || channels != s.channels)
    return fail("the fake device runs at " + std::to_string(s.sample_rate) + " Hz with " + std::to_string(s.channels) +
                " channels");
  auto state = std::make_shared<StreamState>();
  state->on_data = std::move(on_data);
  state->on_error = std::move(on_error);
  {
    std::lock_guard l(core_->mutex);
    ++core_->built;
  }
  return std::make_unique<FakeStream>(core_, std::move(state));
}

std::size_t FakeAudioInput::deliver(std::size_t buffers) {
  // With an error scripted after 3 buffers, `deliver(5)` on a new input returns 3: the fourth
  // attempt raises the error and ends the loop.
  auto s = core_->running_stream();
  if (!s) return 0;
  std::size_t n = 0;
  while (n < buffers && core_->deliver_one(s, nullptr)) ++n;
  return n;
}

bool FakeAudioInput::deliver_samples(const std::vector<float>& interleaved) {
  auto s = core_->running_stream();
  return s && core_->deliver_one(s, &interleaved);
}

bool FakeAudioInput::raise_error(const std::string& text) {
  auto s = core_->running_stream();
  if (!s) return false;
  std::lock_guard l(s->callback_mutex);
  if (!s->running || !s->on_error) return false;
  // Unlike the scripted error this does not mark the stream as failed, so later buffers still go
  // out.
  s->on_error(text);
  return true;
}

// True from the start until the release, even after the stream has failed.
bool FakeAudioInput::running() const { return core_->running_stream() != nullptr; }

bool FakeAudioInput::wait_running(std::chrono::milliseconds timeout) const {
  std::unique_lock l(core_->mutex);
  return core_->changed.wait_for(l, timeout, [&] { return core_->current != nullptr; });
}

bool FakeAudioInput::wait_released(std::chrono::milliseconds timeout) const {
  std::unique_lock l(core_->mutex);
  // Without `built > 0` this would be true before any stream existed, as 0 equals 0. With two
  // built and one released it keeps waiting.
  return core_->changed.wait_for(l, timeout, [&] { return core_->built > 0 && core_->released == core_->built; });
}

std::size_t FakeAudioInput::streams_built() const {
  std::lock_guard l(core_->mutex);
  return core_->built;
}
std::size_t FakeAudioInput::streams_released() const {
  std::lock_guard l(core_->mutex);
  return core_->released;
}
std::size_t FakeAudioInput::buffers_delivered() const {
  std::lock_guard l(core_->mutex);
  return core_->delivered;
}

}  // namespace vrix::platform::audio
