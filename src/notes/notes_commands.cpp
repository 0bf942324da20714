#include "notes/notes_commands.hpp"

#include <array>

#include "notes/folders.hpp"
#include "notes/note_queries.hpp"
#include "notes/note_writes.hpp"

namespace vrix::notes {

namespace {

// Every argument is decoded before the state is looked up and before any statement runs.

Result<json::Text> list_reply(const Result<std::vector<Note>>& notes) {
  if (!notes) return fail(notes.error());
  return notes_to_json(*notes);
}

Result<json::Text> note_reply(const Result<Note>& note) {
  if (!note) return fail(note.error());
  return note_to_json(*note);
}

Result<json::Text> null_reply(const Result<void>& r) {
  if (!r) return fail(r.error());
  return json::Text::null();
}

Result<json::Text> folder_reply(const Result<Folder>& folder) {
  if (!folder) return fail(folder.error());
  return json::Text(folder_to_json(*folder));
}

Result<json::Text> create_note_command(CommandContext& ctx) {
  NewNote n;
  n.title = ctx.arg<std::string>("title");
  n.content = ctx.arg<std::string>("content");
  n.tags = ctx.optional_arg<std::string>("tags");
  n.noteType = ctx.optional_arg<std::string>("noteType");
  n.status = ctx.optional_arg<std::string>("status");
  n.transcript = ctx.optional_arg<std::string>("transcript");
  n.duration = ctx.optional_arg<std::int64_t>("duration");
  n.createdAt = ctx.optional_arg<std::int64_t>("createdAt");
  n.qa = ctx.optional_arg<std::string>("qa");
  return note_reply(insert_note(*ctx.state<NotesDb>(), ctx.app(), n));
}

Result<json::Text> update_note_command(CommandContext& ctx) {
  auto id = ctx.arg<std::string>("id");
  NoteUpdate u;
  u.title = ctx.optional_arg<std::string>("title");
  u.content = ctx.optional_arg<std::string>("content");
  u.tags = ctx.optional_arg<std::string>("tags");
  u.status = ctx.optional_arg<std::string>("status");
  u.transcript = ctx.optional_arg<std::string>("transcript");
  u.duration = ctx.optional_arg<std::int64_t>("duration");
  u.favorite = ctx.optional_arg<bool>("favorite");
  u.archived = ctx.optional_arg<bool>("archived");
  u.color = ctx.optional_arg<std::string>("color");
  u.typeLabel = ctx.optional_arg<std::string>("typeLabel");
  u.createdAt = ctx.optional_arg<std::int64_t>("createdAt");
  u.folderId = ctx.optional_arg<std::string>("folderId");
  return note_reply(apply_note_update(*ctx.state<NotesDb>(), ctx.app(), id, u));
}

Result<json::Text> delete_note_command(CommandContext& ctx) {
  auto id = ctx.arg<std::string>("id");
  return null_reply(delete_note(*ctx.state<NotesDb>(), ctx.app(), id));
}

Result<json::Text> get_notes_command(CommandContext& ctx) { return list_reply(list_notes(*ctx.state<NotesDb>())); }

Result<json::Text> get_manual_notes_command(CommandContext& ctx) {
  return list_reply(list_notes_of_type(*ctx.state<NotesDb>(), "manual"));
}

Result<json::Text> get_automatic_notes_command(CommandContext& ctx) {
  return list_reply(list_notes_of_type(*ctx.state<NotesDb>(), "automatic"));
}

Result<json::Text> search_notes_command(CommandContext& ctx) {
  auto query = ctx.arg<std::string>("query");
  return list_reply(search_notes(*ctx.state<NotesDb>(), query));
}

Result<json::Text> filter_notes_command(CommandContext& ctx) {
  auto note_type = ctx.optional_arg<std::string>("noteType");
  auto status = ctx.optional_arg<std::string>("status");
  return list_reply(filter_notes(*ctx.state<NotesDb>(), note_type, status));
}

Result<json::Text> clear_all_notes_command(CommandContext& ctx) {
  return null_reply(clear_all_notes(*ctx.state<NotesDb>(), ctx.app()));
}

Result<json::Text> cleanup_old_notes_command(CommandContext& ctx) {
  auto days = ctx.arg<std::int64_t>("autoDeleteDays");
  auto count = cleanup_old_notes(*ctx.state<NotesDb>(), ctx.app(), days);
  if (!count) return fail(count.error());
  return json::Text(json::Value(*count));
}

Result<json::Text> list_folders_command(CommandContext& ctx) {
  auto folders = list_folders(*ctx.state<NotesDb>());
  if (!folders) return fail(folders.error());
  json::Record list = json::Record::array();
  for (const auto& f : *folders) list.push_back(folder_to_json(f));
  return json::Text(list);
}

Result<json::Text> create_folder_command(CommandContext& ctx) {
  auto name = ctx.arg<std::string>("name");
  return folder_reply(create_folder(*ctx.state<NotesDb>(), ctx.app(), name));
}

Result<json::Text> rename_folder_command(CommandContext& ctx) {
  auto id = ctx.arg<std::string>("id");
  auto name = ctx.arg<std::string>("name");
  return folder_reply(rename_folder(*ctx.state<NotesDb>(), ctx.app(), id, name));
}

Result<json::Text> delete_folder_command(CommandContext& ctx) {
  auto id = ctx.arg<std::string>("id");
  return null_reply(delete_folder(*ctx.state<NotesDb>(), ctx.app(), id));
}

const std::array<CommandEntry, 14> kNotesCommands = {
    sync_command("create_note", Owner::notes, create_note_command),
    sync_command("update_note", Owner::notes, update_note_command),
    sync_command("delete_note", Owner::notes, delete_note_command),
    sync_command("get_notes", Owner::notes, get_notes_command),
    sync_command("get_manual_notes", Owner::notes, get_manual_notes_command),
    sync_command("get_automatic_notes", Owner::notes, get_automatic_notes_command),
    sync_command("search_notes", Owner::notes, search_notes_command),
    sync_command("filter_notes", Owner::notes, filter_notes_command),
    sync_command("clear_all_notes", Owner::notes, clear_all_notes_command),
    sync_command("cleanup_old_notes", Owner::notes, cleanup_old_notes_command),
    sync_command("list_folders", Owner::notes, list_folders_command),
    sync_command("create_folder", Owner::notes, create_folder_command),
    sync_command("rename_folder", Owner::notes, rename_folder_command),
    sync_command("delete_folder", Owner::notes, delete_folder_command),
};

}  // namespace

std::span<const CommandEntry> notes_commands() { return kNotesCommands; }

}  // namespace vrix::notes
