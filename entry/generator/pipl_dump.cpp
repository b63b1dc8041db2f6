// Writes the registration resource to a file, for the resource compiler to
// embed (orvane_win.rc reads it as pipl.bin). Usage: pipl_dump <output>
#include <cstdio>
#include <fstream>

#include "entry/pipl.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output file>\n", argv[0]);
    return 2;
  }
  std::ofstream file(argv[1], std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(kPiplResource.data()),
             static_cast<std::streamsize>(kPiplResource.size()));
  file.close();
  if (!file) {
    std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
    return 1;
  }
  return 0;
}
