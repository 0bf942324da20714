// Writes ui/src/bridge/commands.ts (or the path given) from the command table and event list of this build.
#include <fstream>
#include <iostream>

#include "page_commands.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: vrix_commands_ts <output path>\n";
    return 2;
  }
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out << vrix::page_commands_ts();
  out.close();
  if (!out) {
    std::cerr << "cannot write " << argv[1] << "\n";
    return 1;
  }
  return 0;
}
