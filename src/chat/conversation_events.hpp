#pragma once
// The events the conversation store sends when its conversations change.
#include <string>
#include <string_view>
#include <tuple>

#include "chat/conversations_store.hpp"
#include "event_payloads.hpp"
#include "page_events.hpp"
#include "record_fields.hpp"

namespace vrix::chat {

// A conversation whose title, pin or messages changed: the pages reload it.
struct ConversationUpdated {
  std::string conversationId;

  static constexpr std::string_view page_name = "ConversationUpdated";
  static constexpr auto fields = std::tuple{field("conversationId", &ConversationUpdated::conversationId)};
};

inline constexpr PageEvent<ConversationRecord> kConversationCreatedEvent{"conversations:created"};
inline constexpr PageEvent<ConversationUpdated> kConversationUpdatedEvent{"conversations:updated"};
inline constexpr PageEvent<Deleted> kConversationDeletedEvent{"conversations:deleted"};
inline constexpr PageEvent<CleanupCount> kConversationsCleanupEvent{"conversations:cleanup"};

}  // namespace vrix::chat
