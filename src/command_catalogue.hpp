#pragma once
// The names of all 145 commands the pages know, with their owning subsystem and kind. The dispatcher
// registers only the commands that are built; each registered one must agree with this list.
#include <array>
#include <string_view>

#include "command.hpp"

namespace vrix {

struct CatalogueEntry {
  std::string_view name;
  Owner owner;
  Kind kind;
};

extern const std::array<CatalogueEntry, 145> kCommandCatalogue;

}  // namespace vrix
