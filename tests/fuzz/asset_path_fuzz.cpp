// The path of a page request to the embedded front end, as the web view's URL scheme hands it over.
#include "fuzz_support.hpp"
#include "shell/assets.hpp"

using namespace vrix;

const shell::AssetTable& vrix_fixture_assets();

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto path = fuzz::as_text(data, size);
  const auto& table = vrix_fixture_assets();
  auto served = table.serve(path);
  // Every request is answered with one of the table's own files: a path the table does not hold,
  // or one that could mean something else to a file system, gets the entry page.
  VRIX_FUZZ_CHECK(served.has_value());
  VRIX_FUZZ_CHECK(table.find(served->path) != nullptr);
  if (!shell::is_plain_asset_path(path)) VRIX_FUZZ_CHECK(served->path == shell::kEntryPage);
  (void)shell::content_type_for(path);
  return 0;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quiet_logs();
  return 0;
}
