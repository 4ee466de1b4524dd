// ffind: finds literal strings, given between "[" and "]", in every file that matches its
// wildcard names, binary files included, and writes for each file and string that occur
// together one hit line with the file's path, the string and the line number of every
// occurrence. It has no per-file action frame: it writes its own listing, asks its own
// question and reports its own errors on the shared walk.
#include <cstdio>
#include <memory>
#include <optional>
#include <string_view>
#include <string>
#include <vector>

#include "core/fcore.h"
#include "core/fileops/scan.h"
#include "core/frame/driver.h"
#include "core/frame/printer.h"
#include "core/frame/progress.h"
#include "core/frame/stats.h"
#include "core/options/charcase.h"
#include "core/options/keys.h"
#include "core/platform/console.h"
#include "core/select/matcher.h"
#include "core/services/messages.h"

namespace fcore {
namespace {

const char* const ffind_titles[] = {
    "Find strings in files, even in binary files.\n",
    "The syntax of strings to find is: '[' [<string>]+ ']'\n\n"
    "You can find more than 1 string with 1 command. Seperate the strings with\n"
    "spaces. If a string contains a space, enclose the entire string with '\"'\n\n"
    "The output of ffind.EXE is a list of line numbers of string occurences\n"
    "You can use rowcut.EXE to extracted lines from a file or hitconv to convert\n"
    "the output to a ued.EXE script file\n",
    nullptr};

// The words to search for, in the order given.
std::vector<ScanWord> scan_words_of(const ToolRun& run) {
  std::vector<ScanWord> words;
  for (const ListWord& word : run.words) words.push_back(ScanWord{word.text, word.placeholder});
  return words;
}

bool is_failure(int code) {
  return code == scan_open_failed || code == scan_no_buffer || code == scan_read_short;
}

// What the words of one file came to: the last word's code, and the first code of a word
// that could not be scanned for a reason of the file (it could not be opened or read, or no
// buffer could be had), if any.
struct FileWords {
  int last = scan_not_found;
  int failure = scan_found;  // none
};

// A string not found, or a placeholder searched for, is a verdict on the file; a file one of
// whose words failed gives that failure (`file_result`).
bool is_verdict(int result) { return result == scan_not_found || result == scan_placeholder; }

std::string shown(std::string_view name, std::FILE* stream) {
  return display_name(name, stream);
}

// Reports a word's outcome on standard error where it is an error (or, with JABBER, a string
// not found), after the hit lines written so far.
void report_word(uint32_t flags, const WordOutcome& outcome, FileWords& file) {
  file.last = outcome.code;
  if (is_failure(outcome.code) && file.failure == scan_found) file.failure = outcome.code;
  const bool error = outcome.code != scan_found && outcome.code < scan_not_found;
  if (!error && !(outcome.code == scan_not_found && (flags & JABBER))) return;
  // The report follows the hit lines written so far, on a line the progress indicator has
  // left.
  progress_pause();
  std::fflush(stdout);
  std::fputs("\nERROR: ", stderr);
  report_code(outcome.code, stderr);
  if (!outcome.cause.empty()) std::fprintf(stderr, "CAUSE: %s\n", outcome.cause.c_str());
}

// The head's line as JABBER writes it without a question.
void write_jabber_head(std::FILE* listing, const std::string& head) {
  std::fwrite(head.data(), 1, head.size(), listing);
  std::fputc('\n', listing);
}

// The frame result of a file whose words came to `file`: the last word's code, or the failure
// of an earlier word where the last one's is a verdict. With the last word found no error
// prompt follows, so an earlier word's failure marks the run here.
int file_result(const FileWords& file) {
  if (file.failure == scan_found) return file.last;
  if (file.last == scan_found) {
    mark_run_failed();
    return scan_found;
  }
  return is_verdict(file.last) ? file.failure : file.last;
}

// Scans one file for every word: asks first with CONFIRM, reports each word's error (and a
// string not found with JABBER) on standard error. Returns the file's result
// (`file_result`): `scan_not_found` for an empty word list, `frame_no` for the answer No.
int scan_words(std::FILE* listing, const std::string& head, const std::string& path,
               uint64_t size, uint32_t flags, const std::vector<ScanWord>& words) {
  if (flags & CONFIRM) {
    // The question follows the head where the head was written (`write_head`).
    std::FILE* const ask = question_stream(listing);
    std::fputs(", scan ? (Y/N) : ", ask);
    const char key = ask_choice("YN", 'N');
    // The answer's line ends before any hit; where the echo went to a stream of its own, that
    // stream's line ends too, unless both are terminals and so one screen line.
    std::FILE* const echo = question_stream(stderr);
    std::fputc('\n', ask);
    if (echo != ask && !(stream_is_terminal(echo) && stream_is_terminal(ask))) {
      std::fputc('\n', echo);
    }
    if (key == 'N') return frame_no;
    // A listing that is no terminal gets what a run without questions writes there.
    if (ask != listing && (flags & JABBER)) write_jabber_head(listing, head);
  }
  if (words.empty()) return scan_not_found;

  FileWords file;
  // A long file shows how far its scan is on the listing's terminal line.
  const ProgressScope progress(listing);
  ScanSettings settings;
  settings.progress = [size](uint64_t done) { progress_advance(done, size); };
  // Hits may go to the terminal line the progress indicator is drawn on.
  const HitLines lines = [](std::string_view text) {
    progress_pause();
    run_printer().hits(stdout, text);
  };
  scan_file_words(path, shown(path, stdout), words, lines,
                  [flags, &file](size_t, const WordOutcome& outcome) {
                    report_word(flags, outcome, file);
                  },
                  settings);
  return file_result(file);
}

// The listing head of a file with JABBER or CONFIRM: its fields and path name, not widened to
// a column. With CONFIRM it is the head of the question, written where the question is asked;
// with JABBER alone it is a line of its own, so that no hit shares its line.
std::string write_head(std::FILE* listing, const FileEntry& entry, const std::string& path,
                       uint32_t flags, const OptionSet& options) {
  if (!(flags & (JABBER | CONFIRM))) return {};
  std::FILE* const stream = (flags & CONFIRM) ? question_stream(listing) : listing;
  const std::string fields = listing_fields(entry, flags, options);
  const std::string head = fields + shown(path, stream);
  std::fwrite(head.data(), 1, head.size(), stream);
  if (!(flags & CONFIRM)) std::fputc('\n', stream);
  return stream == listing ? head : fields + shown(path, listing);
}

// The scan of one file where no question is asked, read on any thread and shown later: the
// hit lines and the words' outcomes are kept, in the order the scan gave them.
class ScanTask : public FileTask {
 public:
  ScanTask(const OptionSet& options, uint32_t flags, std::FILE* listing,
           const std::vector<ScanWord>& words, const SourceWalker& file)
      : options_(options), flags_(flags), listing_(listing), words_(words),
        entry_(walker_entry(file)), path_(file.path),
        shown_path_(shown_where_changed(file.path, stdout)),
        place_(walker_place(file)),
        unread_(entry_.status_unread) {
    // Taken on the main thread, which frees it.
    outcomes_.reserve(words_.size());
  }

  void work() override {
    hits_.clear();
    outcomes_.clear();
    opening_ = scan_file_words(place_, shown_path(), words_, hits_,
                               [this](size_t, const WordOutcome& outcome) {
                                 outcomes_.push_back(Outcome{hits_.size(), outcome});
                               });
    // An entry the walk left unread is counted with the size read at the open.
    if (unread_) entry_.size = opening_.size;
    if (opening_.kept_over) {
      // Too many hit lines to keep until the file's turn: they are written as they come
      // then, by a scan of its own.
      std::string().swap(hits_);
      outcomes_.clear();
    }
  }

  int show() override {
    // A file the walk handed over unread that is no longer there, or is a directory now, is
    // passed over as the walk passes over what it no longer finds as a file.
    if (unread_ && opening_.gone) return frame_no;
    const std::string head = write_head(listing_, entry_, path_, flags_, options_);
    if (opening_.kept_over) {
      return scan_words(listing_, head, path_, entry_.size, flags_, words_);
    }
    FileWords file;
    size_t written = 0;
    for (const Outcome& outcome : outcomes_) {
      write_hits(written, outcome.hits_before);
      report_word(flags_, outcome.word, file);
    }
    write_hits(written, hits_.size());
    return file_result(file);
  }

  const FileEntry& counted_entry() const override { return entry_; }

 private:
  std::string_view shown_path() const {
    return shown_path_.empty() ? std::string_view(path_) : std::string_view(shown_path_);
  }

  // Writes the hit text from `written` to `end`: whole hit lines.
  void write_hits(size_t& written, size_t end) {
    if (end == written) return;
    run_printer().hits(stdout, std::string_view(hits_).substr(written, end - written));
    written = end;
  }

  struct Outcome {
    size_t hits_before;  // bytes of the hit text that come before the word's report
    WordOutcome word;
  };
  const OptionSet& options_;
  uint32_t flags_;
  std::FILE* listing_;
  const std::vector<ScanWord>& words_;
  FileEntry entry_;
  std::string path_;
  // The path as standard output shows it, kept only where that is not the path's own bytes.
  std::string shown_path_;
  std::string hits_;
  std::vector<Outcome> outcomes_;
  TreePlace place_;  // where the walk found the file: no path is resolved again to open it
  bool unread_;  // the walk left the entry's status unread
  ScanOpen opening_;
};

int find_argument(const ToolTable& tool, const ToolRun& run, OptionSet& options, uint32_t flags,
                  SourceWalker& source, SourceWalker* second, RunStats& stats) {
  if (measure_cluster(walk_directory(source), stats) != 0) return arg_source_drive;
  ArgumentWalk walk = argument_walk(tool, options, flags);
  walk.verdict = is_verdict;
  std::FILE* const listing = walk.frame.listing;
  const std::vector<ScanWord> words = scan_words_of(run);
  walk.file_step = [&options, flags, listing, &words](SourceWalker& file, SourceWalker*) {
    const std::string head = write_head(listing, walker_entry(file), file.path, flags, options);
    return scan_words(listing, head, file.path, walker_entry(file).size, flags, words);
  };
  walk.file_task = [&options, flags, listing, &words](const SourceWalker& file) {
    return std::make_unique<ScanTask>(options, flags, listing, words, file);
  };
  return walk_argument(options, source, second, stats, walk);
}

const ToolTable ffind_tool = {
    .titles = ffind_titles,
    .letters = letters_scan_tools,
    .start_flags = start_ffind,
    .names = NamesPerArgument::two_if_age_or_exist,
    .word = "successfully scanned",
    .print_word = nullptr,
    .reports_drives = false,
    .recursion_warning = nullptr,
    .listing = ListingStream::standard_output,
    .prompt_text = "",
    .listing_tail = "",
    .action = nullptr,
    .walk_mode = walk_files_first,
    .per_argument = find_argument,
    .exit_rule = ExitRule::last_result,
    .after_statistics = nullptr,
    .status_at_open = true,
    .shows_progress = true,
};

}  // namespace

}  // namespace fcore

int main(int argc, char** argv) {
  return fcore::run_word_tool_main(fcore::ffind_tool, argc, argv);
}
