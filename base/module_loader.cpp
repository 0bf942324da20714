#include "base/module_loader.hpp"

#include <dlfcn.h>

#include <system_error>

#include <fmt/format.h>

namespace vrix {

namespace fs = std::filesystem;

std::vector<fs::path> module_folders(const fs::path& program) {
  const fs::path folder = program.parent_path();
  return {folder, folder.parent_path() / "resources"};
}

Result<void*> module_symbol(std::string_view file, const char* symbol, const std::vector<fs::path>& folders) {
  std::string looked;
  for (const auto& folder : folders) {
    const fs::path path = folder / file;
    std::error_code ec;
    if (!fs::exists(path, ec)) {
      looked += looked.empty() ? folder.string() : ", " + folder.string();
      continue;
    }
    // Every symbol is bound now: a module built for another version of the program fails here,
    // with the name of what it lacks, and not halfway through a call.
    void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
      const char* why = ::dlerror();
      return fail(fmt::format("cannot load the module {}: {}", path.string(), why ? why : "unknown error"));
    }
    void* address = ::dlsym(module, symbol);
    if (!address) return fail(fmt::format("the module {} has no entry point {}", path.string(), symbol));
    return address;
  }
  return fail(fmt::format("the module {} is missing (looked in {})", file, looked));
}

Result<void*> module_symbol(std::string_view file, const char* symbol) {
  std::error_code ec;
  const fs::path program = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return fail(fmt::format("cannot load the module {}: the running program is unknown: {}", file, ec.message()));
  return module_symbol(file, symbol, module_folders(program));
}

}  // namespace vrix
