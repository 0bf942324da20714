#pragma once
// The Word documents module: the .docx reader with libzip, pugixml and the decompressors it brings,
// loaded when a Word document is first read. Its file and entry point, for the import that loads it
// and the module that defines it.
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace vrix::notes {

inline constexpr const char* kDocxModule = "libvrix-documents.so";
inline constexpr const char* kExtractDocxText = "vrix_extract_docx_text";
using ExtractDocxText = void(std::string_view bytes, Result<std::string>& out);

// extract_docx_text (docx_text.hpp) through the module; without it, the loader's reason.
Result<std::string> extract_docx_text_in_module(std::string_view bytes);

}  // namespace vrix::notes
