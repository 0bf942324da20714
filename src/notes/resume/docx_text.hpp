#pragma once
// The plain text of a Word document (.docx): the text of its main part, "word/document.xml", then
// that of the headers, footers, footnotes and endnotes its relationships name. Pure functions of the
// bytes they are given; any thread (the import runs them on the blocking pool).
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace vrix::notes {

inline constexpr std::string_view kDocxMemberName = "word/document.xml";
inline constexpr std::string_view kDocxRelationshipsName = "word/_rels/document.xml.rels";
inline constexpr std::string_view kDocxMissingMemberText =
    "This .docx file is missing word/document.xml — is it a real Word document?";
inline constexpr std::string_view kDocxTooLargeText =
    "This .docx file is too large to read — its document part is over 100 MB.";

// A member is decompressed only this far, whatever size the archive declares: a small archive must
// not be able to claim gigabytes of memory.
inline constexpr std::uint64_t kMaxDocxMemberBytes = 104'857'600;
// Word nests a few dozen elements at most; a deeper document is refused rather than walked.
inline constexpr std::size_t kMaxXmlDepth = 10'000;

// The text of a .docx file's bytes, untrimmed, or a failure text: the ZIP reader's ("invalid Zip
// archive: …", "unsupported Zip archive: …", "i/o error: …"), the missing-member text, "Invalid
// checksum", "stream did not contain valid UTF-8", a decompressor's text, the size cap's text, or
// the XML reader's ("syntax error: …", "ill-formed document: …").
Result<std::string> extract_docx_text(std::string_view bytes);

// The text of one part (already UTF-8, without a byte-order mark), as a reader sees it: the content
// of each w:t (trimmed unless xml:space preserves it; the five predefined entities and character
// references decoded), "\t" for a run's w:tab, "\n" for its w:br and w:cr and for the end of every
// w:p. Deleted text, moved-away text, field instructions and the Fallback of alternate content are
// left out; inserted text and field results are kept. White space between elements is not text.
// Elements still open at the end are not an error. No DTD or external entity is read or expanded.
Result<std::string> docx_xml_text(std::string_view xml);

}  // namespace vrix::notes
