#include "realtime/memory.hpp"

#include "base/text.hpp"
#include "realtime/transcript.hpp"

namespace vrix::realtime {

void remember_quote(MeetingMemory& memory, const TranscriptItem& item) {
  if (!item.is_final || text::is_blank(item.text)) return;
  ++memory.counter;
  memory.items.push_back(MemoryItem{
      .quote = std::string(text::last_scalars(item.text, kMemoryMaxChars)),
      .source = memory.counter,
      .order = item.order,
  });
  // The history is small, so its size is counted afresh instead of kept in the record. The newest
  // quote is at most the limit on its own and therefore always stays.
  std::size_t total_chars = 0;
  for (const auto& quote : memory.items) total_chars += text::scalar_count(quote.quote);
  while (memory.items.size() > kMemoryMaxItems || total_chars > kMemoryMaxChars) {
    total_chars -= text::scalar_count(memory.items.front().quote);
    memory.items.pop_front();
  }
}

json::Value serialize_meeting_memory(const std::deque<MemoryItem>& items) {
  auto out = json::Value::array();
  for (const auto& item : items)
    out.push_back(json::Value{{"order", item.order}, {"quote", item.quote}, {"source", item.source}});
  return out;
}

}  // namespace vrix::realtime
