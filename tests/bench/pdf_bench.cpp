// A 100-page text PDF from the test writer: extract_pdf_text through the bound engine (text and
// thumbnail, as an import does) beside `pdftotext FILE -` as a child process with its output
// discarded. Report the medians and their ratio.
//
//   pdf_bench --benchmark_repetitions=10 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "notes/resume/pdf_documents.hpp"
#include "pdf_writer.hpp"
#include "shell/resource_dir.hpp"

namespace {

namespace fs = std::filesystem;

const std::string& document() {
  static const std::string bytes = vrix::test::write_pdf(vrix::test::text_pages(100));
  return bytes;
}

const fs::path& document_file() {
  static const fs::path path = [] {
    fs::path p = fs::temp_directory_path() / "vrix-pdf-bench-100-pages.pdf";
    std::ofstream(p, std::ios::binary) << document();
    return p;
  }();
  return path;
}

void BM_ExtractPdfText(benchmark::State& state) {
  auto locate = [] { return vrix::shell::resource_dir(); };
  for (auto _ : state) {
    auto r = vrix::notes::extract_pdf_text(locate, document());
    if (!r || !r->thumbnail) throw std::runtime_error(r ? "no thumbnail" : r.error());
    benchmark::DoNotOptimize(r->text.data());
  }
}
BENCHMARK(BM_ExtractPdfText)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_Pdftotext(benchmark::State& state) {
  const std::string command = "pdftotext '" + document_file().string() + "' - > /dev/null";
  for (auto _ : state)
    if (std::system(command.c_str()) != 0) throw std::runtime_error("pdftotext failed");
}
BENCHMARK(BM_Pdftotext)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
