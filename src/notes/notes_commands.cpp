/*
 * Connects the command names that pages call to the note and folder operations. Each argument
 * struct pairs argument names with its members in `fields`; a handler fetches the shared NotesDb
 * from the context, calls one operation and turns the outcome into JSON text. Errors pass through
 * unchanged. The handlers take no lock themselves, which matters because the note writes lock the
 * database on their own and must not be called with the lock held. The table at the end ties each
 * name to its handler and to the type of its answer.
 */
#include "notes/notes_commands.hpp"

#include <array>
#include <optional>
#include <string>
#include <tuple>

#include "notes/folders.hpp"
#include "notes/note_queries.hpp"
#include "notes/note_writes.hpp"

namespace vrix::notes {

namespace {

// VRIX_TRY returns early on a failure, so only a real note reaches note_to_json and the error
// travels on as it is.
Result<json::Text> note_reply(Result<Note> note) { return note_to_json(VRIX_TRY(std::move(note))); }

// An operation without a result answers JSON null on success, so a page can tell it from a
// failure, which stays an error.
Result<json::Text> null_reply(Result<void> r) {
  VRIX_TRY(std::move(r));
  return json::Text::null();
}

Result<json::Text> folder_reply(Result<Folder> folder) { return json::Text(folder_to_json(VRIX_TRY(std::move(folder)))); }

// Deriving from NewNote lets the parsed arguments go straight to insert_note without copying
// members one by one. Color, folder, favorite and archived have no place here; a page sets them
// afterwards with update_note.
struct CreateNoteArgs : NewNote {
  static constexpr auto fields = std::tuple{
      field("title", &NewNote::title),           field("content", &NewNote::content),
      field("tags", &NewNote::tags),             field("noteType", &NewNote::noteType),
      field("status", &NewNote::status),         field("transcript", &NewNote::transcript),
      field("duration", &NewNote::duration),     field("createdAt", &NewNote::createdAt),
      field("qa", &NewNote::qa),
  };
};

// NoteUpdate carries no id, so the id is added here beside the inherited members. Neither noteType
// nor qa is listed, in keeping with the rule that an update never changes them.
struct UpdateNoteArgs : NoteUpdate {
  std::string id;
  static constexpr auto fields = std::tuple{
      field("id", &UpdateNoteArgs::id),              field("title", &NoteUpdate::title),
      field("content", &NoteUpdate::content),        field("tags", &NoteUpdate::tags),
      field("status", &NoteUpdate::status),          field("transcript", &NoteUpdate::transcript),
      field("duration", &NoteUpdate::duration),      field("favorite", &NoteUpdate::favorite),
      field("archived", &NoteUpdate::archived),      field("color", &NoteUpdate::color),
      field("typeLabel", &NoteUpdate::typeLabel),    field("createdAt", &NoteUpdate::createdAt),
      field("folderId", &NoteUpdate::folderId),
  };
};

// Used by both delete_note and delete_folder, so the id names a note in one command and a folder
// in the other.
struct IdArgs {
  std::string id;
  static constexpr auto fields = std::tuple{field("id", &IdArgs::id)};
};

struct SearchArgs {
  std::string query;
  static constexpr auto fields = std::tuple{field("query", &SearchArgs::query)};
};

// Both members are optional and go to filter_notes as they came, so an absent filter stays
// distinct from an empty text.
struct FilterArgs {
  std::optional<std::string> noteType;
  std::optional<std::string> status;
  static constexpr auto fields =
      std::tuple{field("noteType", &FilterArgs::noteType), field("status", &FilterArgs::status)};
};

struct CleanupArgs {
  std::int64_t autoDeleteDays = 0;
  static constexpr auto fields = std::tuple{field("autoDeleteDays", &CleanupArgs::autoDeleteDays)};
};

struct NameArgs {
  std::string name;
  static constexpr auto fields = std::tuple{field("name", &NameArgs::name)};
};

struct RenameArgs {
  std::string id;
  std::string name;
  static constexpr auto fields = std::tuple{field("id", &RenameArgs::id), field("name", &RenameArgs::name)};
};

Result<json::Text> create_note_command(CommandContext& ctx, const CreateNoteArgs& args) {
  return note_reply(insert_note(*ctx.state<NotesDb>(), ctx.app(), args));
}

Result<json::Text> update_note_command(CommandContext& ctx, const UpdateNoteArgs& args) {
  // `args` serves twice: its own id picks the row, and its NoteUpdate base supplies the changes.
  return note_reply(apply_note_update(*ctx.state<NotesDb>(), ctx.app(), args.id, args));
}

Result<json::Text> delete_note_command(CommandContext& ctx, const IdArgs& args) {
  return null_reply(delete_note(*ctx.state<NotesDb>(), ctx.app(), args.id));
}

// The query functions' results are returned directly, so the note lists need no reply helper.
Result<json::Text> get_notes_command(CommandContext& ctx) { return list_notes(*ctx.state<NotesDb>()); }

Result<json::Text> get_manual_notes_command(CommandContext& ctx) {
  // This must stay the same text that insert_note stores when noteType is absent.
  return list_notes_of_type(*ctx.state<NotesDb>(), "manual");
}

Result<json::Text> get_automatic_notes_command(CommandContext& ctx) {
  // The start-up repair in prepare_notes_db matches this same type text, so the two must change
  // together.
  return list_notes_of_type(*ctx.state<NotesDb>(), "automatic");
}

Result<json::Text> search_notes_command(CommandContext& ctx, const SearchArgs& args) {
  return search_notes(*ctx.state<NotesDb>(), args.query);
}

Result<json::Text> filter_notes_command(CommandContext& ctx, const FilterArgs& args) {
  return filter_notes(*ctx.state<NotesDb>(), args.noteType, args.status);
}

Result<json::Text> clear_all_notes_command(CommandContext& ctx) {
  return null_reply(clear_all_notes(*ctx.state<NotesDb>(), ctx.app()));
}

Result<json::Text> cleanup_old_notes_command(CommandContext& ctx, const CleanupArgs& args) {
  // The count is unwrapped first because it has to become a JSON number; a failure returns here
  // before any reply is built.
  auto count = VRIX_TRY(cleanup_old_notes(*ctx.state<NotesDb>(), ctx.app(), args.autoDeleteDays));
  return json::Text(json::Value(count));
}

Result<json::Text> list_folders_command(CommandContext& ctx) {
  auto folders = VRIX_TRY(list_folders(*ctx.state<NotesDb>()));
  return record_text(folders);
}

Result<json::Text> create_folder_command(CommandContext& ctx, const NameArgs& args) {
  return folder_reply(create_folder(*ctx.state<NotesDb>(), ctx.app(), args.name));
}

Result<json::Text> rename_folder_command(CommandContext& ctx, const RenameArgs& args) {
  return folder_reply(rename_folder(*ctx.state<NotesDb>(), ctx.app(), args.id, args.name));
}

Result<json::Text> delete_folder_command(CommandContext& ctx, const IdArgs& args) {
  // As with notes, success is answered with null.
  return null_reply(delete_folder(*ctx.state<NotesDb>(), ctx.app(), args.id));
}

// The size is part of the array's type, so a new command needs a higher number here or the extra
// entry does not compile. The handlers all return json::Text, which hides the real shape of the
// answer; the type in `returning` is therefore written by hand and must be kept in step, as with
// std::int64_t for the count from cleanup_old_notes.
const std::array<CommandEntry, 14> kNotesCommands = {
    sync_command<create_note_command>("create_note", Owner::notes).returning<Note>(),
    sync_command<update_note_command>("update_note", Owner::notes).returning<Note>(),
    sync_command<delete_note_command>("delete_note", Owner::notes).returning<void>(),
    sync_command<get_notes_command>("get_notes", Owner::notes).returning<std::vector<Note>>(),
    sync_command<get_manual_notes_command>("get_manual_notes", Owner::notes).returning<std::vector<Note>>(),
    sync_command<get_automatic_notes_command>("get_automatic_notes", Owner::notes).returning<std::vector<Note>>(),
    sync_command<search_notes_command>("search_notes", Owner::notes).returning<std::vector<Note>>(),
    sync_command<filter_notes_command>("filter_notes", Owner::notes).returning<std::vector<Note>>(),
    sync_command<clear_all_notes_command>("clear_all_notes", Owner::notes).returning<void>(),
    sync_command<cleanup_old_notes_command>("cleanup_old_notes", Owner::notes).returning<std::int64_t>(),
    sync_command<list_folders_command>("list_folders", Owner::notes).returning<std::vector<Folder>>(),
    sync_command<create_folder_command>("create_folder", Owner::notes).returning<Folder>(),
    sync_command<rename_folder_command>("rename_folder", Owner::notes).returning<Folder>(),
    sync_command<delete_folder_command>("delete_folder", Owner::notes).returning<void>(),
};

}  // namespace

// The span refers to the array above, which lives as long as the program, so a caller may keep it.
std::span<const CommandEntry> notes_commands() { return kNotesCommands; }

}  // namespace vrix::notes
