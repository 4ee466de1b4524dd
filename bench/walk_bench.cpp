// Walks a tree recursively with a name pattern and writes one line per selected entry with
// its size, modification time and path, as a listing would: the work of the directory walker
// with the status of every selected entry, and nothing else.
//
// usage: walk_bench TREE [PATTERN]   (PATTERN defaults to "*.txt")

#include <cinttypes>
#include <cstdio>
#include <string>

#include "core/fcore.h"
#include "core/select/selection.h"
#include "core/select/walker.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: %s TREE [PATTERN]\n", argv[0]);
    return 2;
  }
  std::string wildcard_path = argv[1];
  if (wildcard_path.back() != '/') wildcard_path.push_back('/');
  wildcard_path += argc == 3 ? argv[2] : "*.txt";

  static char buffer[1 << 16];
  std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);

  fcore::SourceWalker walker;
  if (fcore::walk_open(walker, wildcard_path, fcore::default_select_mask,
                       fcore::walk_files_first) != 0) {
    return 1;
  }
  uint64_t selected = 0;
  for (;;) {
    const int code = fcore::walk_step(walker);
    if (code == fcore::walk_ended || code == fcore::walk_no_level) break;
    if (code != fcore::walk_entry) continue;
    const fcore::FileEntry& entry = fcore::walker_entry(walker);
    std::printf("%" PRIu64 " %" PRId64 " %s\n", entry.size, entry.write_time,
                walker.path.c_str());
    ++selected;
  }
  std::fflush(stdout);
  std::fprintf(stderr, "%" PRIu64 " entries selected\n", selected);
  return 0;
}
