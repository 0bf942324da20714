#pragma once
// The events the notes store sends when its notes and folders change.
#include <string_view>

#include "event_payloads.hpp"
#include "notes/folder.hpp"
#include "notes/note.hpp"
#include "page_events.hpp"

namespace vrix::notes {

// Every note is gone: an empty object.
struct NotesCleared {
  static constexpr std::string_view page_type = "Record<string, never>";
};

inline constexpr PageEvent<Note> kNoteCreatedEvent{"notes:created"};
inline constexpr PageEvent<Note> kNoteUpdatedEvent{"notes:updated"};
inline constexpr PageEvent<Deleted> kNoteDeletedEvent{"notes:deleted"};
inline constexpr PageEvent<NotesCleared> kNotesClearedEvent{"notes:cleared"};
inline constexpr PageEvent<CleanupCount> kNotesCleanupEvent{"notes:cleanup"};

inline constexpr PageEvent<Folder> kFolderCreatedEvent{"folders:created"};
inline constexpr PageEvent<Folder> kFolderUpdatedEvent{"folders:updated"};
inline constexpr PageEvent<Deleted> kFolderDeletedEvent{"folders:deleted"};

}  // namespace vrix::notes
