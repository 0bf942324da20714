// Server-sent event streams of the service, fed in pieces of every size: the line splitter under
// its caps, and the question-detection stream reader. A reader must come to the same outcome
// whichever way the same bytes were cut.
#include "base/line_splitter.hpp"
#include "fuzz_support.hpp"
#include "realtime/question_detection.hpp"

using namespace vrix;

namespace {

struct Lines {
  std::vector<LineSplitter::Line> lines;
  LineSplitter::Push last = LineSplitter::Push::ok;
};

Lines split(const std::vector<std::string_view>& pieces, std::size_t max_buffered, std::size_t max_line) {
  LineSplitter splitter(max_buffered, max_line);
  Lines out;
  for (auto piece : pieces) {
    out.last = splitter.push(piece);
    if (out.last == LineSplitter::Push::line_too_long) break;
    while (auto line = splitter.next()) out.lines.push_back(std::move(*line));
  }
  return out;
}

struct Detection {
  realtime::DetectionOutcome outcome;
  std::string accumulated;
  std::vector<std::string> fragments;
};

Detection detect(const std::vector<std::string_view>& pieces) {
  Detection out;
  realtime::DetectionStreamReader reader([&](std::string_view delta) -> std::optional<std::string> {
    out.fragments.emplace_back(delta);
    return std::nullopt;
  });
  std::optional<realtime::DetectionOutcome> outcome;
  for (auto piece : pieces)
    if ((outcome = reader.feed(piece))) break;
  out.outcome = outcome ? *outcome : reader.end_of_body();
  out.accumulated = reader.accumulated();
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto input = fuzz::as_text(data, size);
  auto pieces = fuzz::pieces(input);
  const std::vector<std::string_view> whole = input.empty() ? std::vector<std::string_view>{} : std::vector{input.substr(1)};

  // Lines do not depend on where the pieces were cut while the caps are not reached.
  auto a = split(pieces, 1 << 20, 1 << 20);
  auto b = split(whole, 1 << 20, 1 << 20);
  VRIX_FUZZ_CHECK(a.lines.size() == b.lines.size());
  for (std::size_t i = 0; i < a.lines.size(); ++i)
    VRIX_FUZZ_CHECK(a.lines[i].text == b.lines[i].text && a.lines[i].utf8 == b.lines[i].utf8);
  // Small caps: lines that come out are within them, whatever the cut.
  for (const auto& line : split(pieces, 64, 16).lines) VRIX_FUZZ_CHECK(line.text.size() <= 16);

  // The stream reader: same outcome, same fragments, same text for any cut.
  if (input.size() < realtime::kMaxStreamBuffer) {
    auto x = detect(pieces);
    auto y = detect(whole);
    VRIX_FUZZ_CHECK(x.outcome == y.outcome);
    VRIX_FUZZ_CHECK(x.accumulated == y.accumulated);
    // Every fragment kept was handed on, unless the stream ended for passing its size limit.
    std::string joined;
    for (const auto& f : x.fragments) joined += f;
    if (x.outcome.reason != realtime::detection_reason::kStreamLimit) VRIX_FUZZ_CHECK(joined == x.accumulated);
  }
  return 0;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quiet_logs();
  return 0;
}
