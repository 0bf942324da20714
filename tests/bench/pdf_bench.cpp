// A 100-page text PDF from the test writer: extract_pdf_text through the bound engine (text and
// thumbnail, as an import does) beside `pdftotext FILE -` as a child process with its output
// discarded. Report the medians and their ratio.
//
//   pdf_bench --benchmark_repetitions=10 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "notes/resume/pdf_documents.hpp"
#include "pdf/library_pdf_engine.hpp"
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
  vrix::pdf::LibraryPdfEngine engine([] { return vrix::shell::resource_dir(vrix::Config{}); });
  for (auto _ : state) {
    auto r = vrix::notes::extract_pdf_text(engine, document());
    if (!r || !r->thumbnail) throw std::runtime_error(r ? "no thumbnail" : r.error().text);
    benchmark::DoNotOptimize(r->text.data());
  }
}
BENCHMARK(BM_ExtractPdfText)->Unit(benchmark::kMillisecond)->Iterations(10);

// pdftotext itself as the child, with no shell in between (a shell would add its own start-up to
// the side this is compared with).
void run_pdftotext(const fs::path& file) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  std::string path = file.string();
  std::string program = "pdftotext", out = "-";
  char* argv[] = {program.data(), path.data(), out.data(), nullptr};
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, "pdftotext", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::runtime_error("cannot start pdftotext");
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error("pdftotext failed");
}

void BM_Pdftotext(benchmark::State& state) {
  for (auto _ : state) run_pdftotext(document_file());
}
BENCHMARK(BM_Pdftotext)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
