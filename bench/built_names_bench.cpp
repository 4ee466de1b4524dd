// What the register of a move's destination names costs: keeps COUNT names (default
// 1,000,000) spread over 1,000 real directories below SCRATCH, as a recursive move of as many
// files keeps them, then looks each one up again and one absent name per directory. Prints
// the bytes the register holds per name and the growth of the process's peak memory per
// name, and the time per name kept and per name looked up.
//
// usage: built_names_bench SCRATCH [COUNT]   (SCRATCH: an empty directory to fill)

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "core/frame/built_names.h"

namespace {

// The process's peak resident memory in KB, as the system reports it ("VmHWM").
long peak_kb() {
  std::ifstream status("/proc/self/status");
  std::string field;
  while (status >> field) {
    if (field == "VmHWM:") {
      long kb = 0;
      status >> kb;
      return kb;
    }
  }
  return 0;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: %s SCRATCH [COUNT]\n", argv[0]);
    return 2;
  }
  const std::string scratch = argv[1];
  const uint64_t count = argc == 3 ? std::strtoull(argv[2], nullptr, 10) : 1000000;
  constexpr uint64_t directories = 1000;
  std::vector<std::string> paths;
  for (uint64_t d = 0; d < directories; ++d) {
    paths.push_back(scratch + "/d" + std::to_string(d) + "/");
    std::error_code error;
    if (!std::filesystem::create_directory(paths.back(), error)) {
      std::fprintf(stderr, "%s: cannot make %s\n", argv[0], paths.back().c_str());
      return 1;
    }
  }

  // Names as long as the data set's (11 characters on average), walked directory by
  // directory as a recursive move walks them.
  const uint64_t per_directory = (count + directories - 1) / directories;
  char name[32];
  fcore::BuiltNames names;
  const long peak_before = peak_kb();
  auto start = std::chrono::steady_clock::now();
  for (uint64_t i = 0; i < count; ++i) {
    const std::string& directory = paths[i / per_directory];
    std::snprintf(name, sizeof name, "n%06" PRIu64 ".txt", i % per_directory);
    names.add(directory + name, directory.size(), "");
  }
  const double add_seconds = seconds_since(start);
  const long peak_after = peak_kb();

  uint64_t found = 0;
  start = std::chrono::steady_clock::now();
  for (uint64_t i = 0; i < count; ++i) {
    const std::string& directory = paths[i / per_directory];
    std::snprintf(name, sizeof name, "n%06" PRIu64 ".txt", i % per_directory);
    found += names.find(directory + name, directory.size()).has_value() ? 1u : 0u;
  }
  for (const std::string& directory : paths) {
    found += names.find(directory + "absent.txt", directory.size()).has_value() ? 1u : 0u;
  }
  const double find_seconds = seconds_since(start);
  if (found != count || names.size() != count) {
    std::fprintf(stderr, "%s: kept %zu names, found %" PRIu64 " of %" PRIu64 "\n", argv[0],
                 names.size(), found, count);
    return 1;
  }

  const double n = static_cast<double>(count);
  std::printf("names kept:                  %" PRIu64 " in %" PRIu64 " directories\n", count,
              directories);
  std::printf("bytes held by the register:  %zu (%.1f per name)\n", names.bytes_held(),
              static_cast<double>(names.bytes_held()) / n);
  std::printf("peak memory growth:          %ld KB (%.1f bytes per name)\n",
              peak_after - peak_before, static_cast<double>(peak_after - peak_before) * 1024 / n);
  std::printf("time per name kept:          %.0f ns\n", add_seconds * 1e9 / n);
  std::printf("time per name looked up:     %.0f ns\n", find_seconds * 1e9 / n);
  return 0;
}
