#pragma once
// The program's modules: shared objects that carry a real backend and the system libraries it needs
// (PulseAudio, the Secret Service, X11, …), loaded the first time the backend is used, so a start
// maps only the libraries every start needs.
//
// A module is looked for beside the running program, then in the resource folder beside the
// program's folder (<prefix>/bin/vrix finds <prefix>/resources; the build tree's <build>/src/vrix
// and the tools under <build>/tests find <build>/resources, where the build writes the modules).
// A module once loaded stays loaded: the libraries it brings may have registered anything.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace vrix {

// The folders a module is looked for in, in that order, for the program at `program`.
std::vector<std::filesystem::path> module_folders(const std::filesystem::path& program);

// The address of `symbol` in the module `file` (a file name, "libvrix-audio.so"), loaded from the
// first of `folders` that holds it. The error names the module and either where it was looked for
// or the loader's reason.
Result<void*> module_symbol(std::string_view file, const char* symbol, const std::vector<std::filesystem::path>& folders);

// The same, from the folders of the running program.
Result<void*> module_symbol(std::string_view file, const char* symbol);

// A function of a module, by its C name; `F` is its type.
template <class F>
Result<F*> module_function(std::string_view file, const char* symbol) {
  auto address = module_symbol(file, symbol);
  if (!address) return fail(address.error());
  // POSIX guarantees that an address from dlsym converts to a function pointer.
  return reinterpret_cast<F*>(*address);
}

}  // namespace vrix
