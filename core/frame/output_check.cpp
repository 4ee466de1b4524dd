/*
 * Latches the first write failure found on standard output or a separate listing stream, through
 * checks between files and a final flush.
 */
#include "core/frame/output_check.h"

#include <string>

#include "core/platform/console.h"

namespace fcore {

namespace {

std::FILE* watched_listing = nullptr;
// Never reset: once set, both checks return early, so the report cannot repeat.
bool lost = false;

void report_lost(const std::string& cause) {
  lost = true;
  std::fprintf(stderr, "ERROR: cannot write output\nCAUSE: %s\n", cause.c_str());
}

}  // namespace

void watch_output(std::FILE* listing) {
  watched_listing = listing;
  enlarge_output_buffer(stdout);
}

bool output_lost() {
  if (lost) return true;
  std::string cause;
  // The listing is tested only if standard output passed, so `cause` describes one failure.
  if (!drain_output(stdout, cause) ||
      (watched_listing != stdout && output_failed(watched_listing, cause))) {
    report_lost(cause);
  }
  return lost;
}

bool finish_output() {
  if (lost) return true;
  std::string cause;
  if (!flush_output(stdout, cause) ||
      (watched_listing != stdout && !flush_output(watched_listing, cause))) {
    report_lost(cause);
  }
  return lost;
}

}  // namespace fcore
