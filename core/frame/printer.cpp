// The text printer: the console's lines, standard output for the listing and standard error
// for the reports.
#include "core/frame/printer.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core/options/charcase.h"
#include "core/platform/files.h"
#include "core/services/messages.h"

namespace fcore {

namespace {

class TextPrinter final : public Printer {
 public:
  void walk_undone(const WalkUndone& undone) override {
    const std::string shown = display_name(undone.path, stderr);
    std::fflush(stdout);  // the listing so far comes first
    // `what` is a view that need not end in a null byte, so its length goes in as the precision.
    std::fprintf(stderr, "ERROR: %.*s: %s\nCAUSE: %s\n", static_cast<int>(undone.what.size()),
                 undone.what.data(), shown.c_str(), std::strerror(undone.cause));
  }

  void file_done(std::FILE* listing, std::string_view line) override {
    std::fwrite(line.data(), 1, line.size(), listing);
  }

  void file_failed(const FileFailure& failure) override {
    // The report follows its file's line, also where the listing goes to another stream.
    if (failure.listing != stderr) std::fflush(failure.listing);
    // The failed file's line is still open, as its end would have come through file_done: the
    // newline closes it.
    std::fputs("\nERROR: ", stderr);
    report_code(failure.result, stderr);
    // A verdict is complete with its code's text and gets no CAUSE line.
    if (code_is_verdict(failure.result)) return;
    // This hint replaces the last error's text: `into` "out" with the verb "copy" gives "'out' is
    // a directory: write 'out/' to copy into it".
    if (failure.into.has_value()) {
      const std::string verb(failure.verb);
      std::fprintf(stderr, "CAUSE: '%s' is a directory: write '%s/' to %s into it\n",
                   failure.into->c_str(), failure.into->c_str(), verb.c_str());
      return;
    }
    std::fprintf(stderr, "CAUSE: %s\n", last_error_text());
  }

  void written_by_run() override {
    std::fputs("\nERROR: destination was written by this run\n", stderr);
    std::fprintf(stderr, "CAUSE: %s\n", last_error_text());
  }

  void hits(std::FILE* out, std::string_view text) override {
    std::fwrite(text.data(), 1, text.size(), out);
  }

  // The cause comes from the record, not from last_error_text(): the report is made when a group
  // of moves is finished, and later files may have changed the last error by then.
  void source_kept(const KeptSource& kept) override {
    std::fprintf(stderr, "\n%s\nERROR: ", display_name(kept.source, stderr).c_str());
    report_code(kept.code, stderr);
    std::fprintf(stderr, "CAUSE: %s\n", kept.cause.c_str());
  }
};

}  // namespace

Printer& run_printer() {
  // Built on the first call and kept until the program ends, so the reference stays valid for
  // callbacks that run later.
  static TextPrinter printer;
  return printer;
}

void print_move_reports() {
  report_kept_sources([](const KeptSource& kept) { run_printer().source_kept(kept); });
}

void print_walk_reports(SourceWalker& walker) {
  // The callback captures nothing and asks for the printer on each report, so it may stay in the
  // walker after this function returns.
  walker.report_undone = [](const WalkUndone& undone) {
    run_printer().walk_undone(undone);
    return true;
  };
}

}  // namespace fcore
