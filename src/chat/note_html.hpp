#pragma once
// The note body as the model wrote it is rendered in the note view, and the other party's speech
// reaches the model: before it is stored or shown, only the simple tags the note format allows
// survive; other tags are dropped with their text kept, and every other "<" becomes text.
#include <string>
#include <string_view>

namespace vrix::chat {

// Keeps h2, p, ul, ol, li, strong and code (opening or closing; names matched without regard to
// case and written lower case; every attribute dropped) and the citation marker exactly as
// `normalize_ref_markers` writes it (`<vrix-ref seg="N"></vrix-ref>`); drops any other tag (a "<"
// and a name starting with a letter up to its ">"), keeping the text around it, a <br> as a space;
// writes every other "<" as "&lt;". Content that follows the note format passes unchanged.
std::string sanitize_note_html(std::string_view html);

}  // namespace vrix::chat
