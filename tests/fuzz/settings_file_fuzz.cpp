// The settings file as start-up reads it: the key-value store's file, then the settings record and
// its shortcuts decoded from it.
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "account/settings.hpp"
#include "fuzz_support.hpp"
#include "plugins/settings_store.hpp"

using namespace vrix;

namespace {

std::filesystem::path settings_path() {
  static const std::filesystem::path path = [] {
    std::error_code ec;
    std::filesystem::path dir = std::filesystem::exists("/dev/shm", ec) ? "/dev/shm" : std::filesystem::temp_directory_path();
    dir /= "vrix-settings-fuzz-" + std::to_string(::getpid());
    std::filesystem::create_directories(dir);
    return dir / account::kSettingsFile;
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto path = settings_path();
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  asio::io_context io;
  auto store = plugins::Store::load(path, std::chrono::milliseconds(100), io.get_executor());
  const account::AppSettings settings = account::stored_app_settings(*store);

  // What the program would write back reads as the same record.
  auto written = json::parse(json::write(to_json(settings)));
  VRIX_FUZZ_CHECK(written.has_value());
  auto again = account::decode_app_settings(written->value);
  VRIX_FUZZ_CHECK(again.has_value() && *again == settings);
  return 0;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quiet_logs();
  return 0;
}
