#pragma once
// For tests: a PDF engine that answers every document with the results it is given and keeps what
// it was asked, for the import's own steps around the engine (what follows a blank text layer, an
// engine failure part way).
#include <mutex>
#include <utility>

#include "pdf/pdf_engine.hpp"

namespace vrix::pdf {

class ScriptedPdfEngine final : public PdfEngine {
 public:
  struct Asked {
    std::string bytes;
    std::uint32_t width = 0;
    std::size_t max_pages = 0;  // 0 for a text read
    bool operator==(const Asked&) const = default;
  };

  ScriptedPdfEngine(Result<PdfText> text, Result<std::vector<std::string>> pages)
      : text_(std::move(text)), pages_(std::move(pages)) {}

  Result<PdfText> read_text(std::string_view bytes, std::uint32_t thumbnail_width) override {
    std::lock_guard lock(mutex_);
    asked_.push_back({std::string(bytes), thumbnail_width, 0});
    return text_;
  }
  Result<std::vector<std::string>> draw_pages(std::string_view bytes, std::uint32_t width, std::size_t max_pages) override {
    std::lock_guard lock(mutex_);
    asked_.push_back({std::string(bytes), width, max_pages});
    return pages_;
  }

  // Every call so far, in order (any thread).
  std::vector<Asked> asked() const {
    std::lock_guard lock(mutex_);
    return asked_;
  }

 private:
  const Result<PdfText> text_;
  const Result<std::vector<std::string>> pages_;
  mutable std::mutex mutex_;
  std::vector<Asked> asked_;
};

}  // namespace vrix::pdf
