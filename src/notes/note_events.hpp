#pragma once
// The events the notes store sends when its notes and folders change.
#include <string_view>

#include "event_payloads.hpp"
#include "notes/folder.hpp"
#include "page_events.hpp"

namespace vrix::notes {

// A note as note_to_json writes it.
struct NoteText {
  static constexpr std::string_view page_type = "T.Note";
};

// Every note is gone: an empty object.
struct NotesCleared {
  static constexpr std::string_view page_type = "Record<string, never>";
};

inline constexpr PageEvent<NoteText> kNoteCreatedEvent{"notes:created"};
inline constexpr PageEvent<NoteText> kNoteUpdatedEvent{"notes:updated"};
inline constexpr PageEvent<Deleted> kNoteDeletedEvent{"notes:deleted"};
inline constexpr PageEvent<NotesCleared> kNotesClearedEvent{"notes:cleared"};
inline constexpr PageEvent<CleanupCount> kNotesCleanupEvent{"notes:cleanup"};

inline constexpr PageEvent<Folder> kFolderCreatedEvent{"folders:created"};
inline constexpr PageEvent<Folder> kFolderUpdatedEvent{"folders:updated"};
inline constexpr PageEvent<Deleted> kFolderDeletedEvent{"folders:deleted"};

}  // namespace vrix::notes
