#pragma once
// The events the conversation store sends when its conversations change.
#include <string>
#include <string_view>
#include <tuple>

#include "event_payloads.hpp"
#include "page_events.hpp"
#include "record_fields.hpp"

namespace vrix::chat {

// A conversation as conversation_to_json writes it, its messages with it.
struct ConversationText {
  static constexpr std::string_view page_type = "T.ConversationRecord";
};

// A conversation whose title, pin or messages changed: the pages reload it.
struct ConversationUpdated {
  std::string conversationId;

  static constexpr std::string_view page_name = "ConversationUpdated";
  static constexpr auto fields = std::tuple{field("conversationId", &ConversationUpdated::conversationId)};
};

inline constexpr PageEvent<ConversationText> kConversationCreatedEvent{"conversations:created"};
inline constexpr PageEvent<ConversationUpdated> kConversationUpdatedEvent{"conversations:updated"};
inline constexpr PageEvent<Deleted> kConversationDeletedEvent{"conversations:deleted"};
inline constexpr PageEvent<CleanupCount> kConversationsCleanupEvent{"conversations:cleanup"};

}  // namespace vrix::chat
