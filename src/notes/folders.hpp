#pragma once
// The folder operations. Each holds the `NotesDb` lock for its whole run, its event included, and
// may run on any thread.
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "notes/folder.hpp"
#include "notes/notes_db.hpp"
#include "shell/application.hpp"

namespace vrix::notes {

// Every folder by name, A–Z folded.
Result<std::vector<Folder>> list_folders(NotesDb& db);

// A new folder of that name (kept as given: empty and repeated names are accepted); emits
// "folders:created".
Result<Folder> create_folder(NotesDb& db, shell::Application& app, std::string_view name);

// Renames the folder and emits "folders:updated" with it as re-read; an unknown id fails with
// "Query returned no rows".
Result<Folder> rename_folder(NotesDb& db, shell::Application& app, std::string_view id, std::string_view name);

// Unfiles the folder's notes (their updatedAt unchanged, no note event) and deletes it, in one
// transaction, then emits "folders:deleted" with {"id"}. An unknown id is no error.
Result<void> delete_folder(NotesDb& db, shell::Application& app, std::string_view id);

}  // namespace vrix::notes
