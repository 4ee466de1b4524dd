// ffind: finds literal strings, given between "[" and "]", in every file that matches its
// wildcard names, binary files included, and writes for each file and string that occur
// together one hit line with the file's path, the string and the line number of every
// occurrence. It has no per-file action frame: it writes its own listing, asks its own
// question and reports its own errors on the shared walk.
#include <cerrno>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/fcore.h"
#include "core/fileops/scan.h"
#include "core/frame/driver.h"
#include "core/frame/progress.h"
#include "core/frame/stats.h"
#include "core/options/charcase.h"
#include "core/options/keys.h"
#include "core/options/word_list.h"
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

// The answer N at the question: the file is skipped.
constexpr int scan_skipped = 4;

// The bracketed words of the command line, for every file of the run.
std::vector<ScanWord> word_list;

// Whether a word of the current file could not be scanned for a reason of the file (it could
// not be opened or read, or no buffer could be had).
bool file_failed = false;

// Whether a file's open failed because nothing plain stands under its name any more: the
// name, or a directory above it, is gone or was replaced, or a directory stands there now.
bool gone_at_open(int error) {
  return error == ENOENT || error == ENOTDIR || error == ELOOP || error == EISDIR;
}

bool is_failure(int code) {
  return code == scan_open_failed || code == scan_no_buffer || code == scan_read_short;
}

// A string not found, or a placeholder searched for, is a verdict on the file, unless a word
// of that file failed.
bool is_verdict(int /*result*/) { return !file_failed; }

std::string shown(std::string_view name, std::FILE* stream) {
  return display_name(name, stream);
}

// Reports a word's outcome on standard error where it is an error (or, with JABBER, a string
// not found), after the hit lines written so far.
void report_word(uint32_t flags, const WordOutcome& outcome) {
  const bool error = outcome.code != scan_found && outcome.code < scan_not_found;
  if (!error && !(outcome.code == scan_not_found && (flags & JABBER))) return;
  // The report follows the hit lines written so far, on a line the progress indicator has
  // left.
  progress_pause();
  std::fflush(stdout);
  std::fputs("\nERROR: ", stderr);
  report_code(outcome.code, stderr);
  if (!outcome.cause.empty()) std::fprintf(stderr, "CAUSE: %s\n", outcome.cause.c_str());
  if (is_failure(outcome.code)) file_failed = true;
}

// The head's line as JABBER writes it without a question.
void write_jabber_head(std::FILE* listing, const std::string& head) {
  std::fwrite(head.data(), 1, head.size(), listing);
  std::fputc('\n', listing);
}

// Scans one file for every word: asks first with CONFIRM, reports each word's error (and a
// string not found with JABBER) on standard error. Returns the code of the last word, 7 for
// an empty word list, or `scan_skipped`.
int scan_words(std::FILE* listing, const std::string& head, const std::string& path,
               uint64_t size, uint32_t flags, const std::vector<ScanWord>& words) {
  file_failed = false;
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
    if (key == 'N') return scan_skipped;
    // A listing that is no terminal gets what a run without questions writes there.
    if (ask != listing && (flags & JABBER)) write_jabber_head(listing, head);
  }
  if (words.empty()) return scan_not_found;

  int last = scan_not_found;
  // A long file shows how far its scan is on the listing's terminal line.
  const ProgressScope progress(listing);
  ScanSettings settings;
  settings.progress = [size](uint64_t done) { progress_advance(done, size); };
  scan_file_words(path, shown(path, stdout), words, stdout,
                  [flags, &last](size_t, const WordOutcome& outcome) {
                    last = outcome.code;
                    report_word(flags, outcome);
                  },
                  settings);
  return last;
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

// The last word's code of a file scanned: with the last word found no error prompt follows,
// so an earlier word's failure marks the run here.
int file_result(int result) {
  if (result == scan_found && file_failed) mark_run_failed();
  return result;
}

// The scan of one file where no question is asked, read on any thread and shown later: the
// hit lines and the words' outcomes are kept, in the order the scan gave them.
class ScanTask : public FileTask {
 public:
  ScanTask(const OptionSet& options, uint32_t flags, std::FILE* listing,
           const SourceWalker& file)
      : options_(options), flags_(flags), listing_(listing), entry_(walker_entry(file)),
        path_(file.path),
        shown_path_(stream_kind(stdout) == StreamKind::file_or_pipe ? std::string()
                                                                    : shown(file.path, stdout)),
        place_(walker_place(file)),
        unread_(entry_.status_unread) {
    // Taken here, on the main thread that frees it: memory the worker took would come from
    // its own arena each time, the slower way, as none of it ever comes back to the worker.
    outcomes_.reserve(word_list.size());
  }

  void work() override {
    hits_.clear();
    outcomes_.clear();
    opening_ = scan_file_words(place_, shown_path(), word_list, hits_,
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
    if (unread_ && !opening_.opened && gone_at_open(opening_.error)) {
      return frame_no;
    }
    const std::string head = write_head(listing_, entry_, path_, flags_, options_);
    if (opening_.kept_over) {
      return file_result(scan_words(listing_, head, path_, entry_.size, flags_, word_list));
    }
    file_failed = false;
    int last = scan_not_found;
    size_t written = 0;
    for (const Outcome& outcome : outcomes_) {
      write_hits(written, outcome.hits_before);
      last = outcome.word.code;
      report_word(flags_, outcome.word);
    }
    write_hits(written, hits_.size());
    return file_result(last);
  }

  const FileEntry& counted_entry() const override { return entry_; }

 private:
  std::string_view shown_path() const {
    return shown_path_.empty() ? std::string_view(path_) : std::string_view(shown_path_);
  }

  // Writes the hit text from `written` to `end`: whole hit lines.
  void write_hits(size_t& written, size_t end) {
    if (end == written) return;
    std::fwrite(hits_.data() + written, 1, end - written, stdout);
    written = end;
  }

  struct Outcome {
    size_t hits_before;  // bytes of the hit text that come before the word's report
    WordOutcome word;
  };
  const OptionSet& options_;
  uint32_t flags_;
  std::FILE* listing_;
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

int find_argument(const ToolTable& tool, OptionSet& options, uint32_t flags, SourceWalker& source,
                  SourceWalker* second, RunStats& stats) {
  if (measure_cluster(walk_directory(source), stats) != 0) return arg_source_drive;
  ArgumentWalk walk;
  walk.frame = frame_setup(tool, flags);
  walk.verdict = is_verdict;
  std::FILE* const listing = walk.frame.listing;
  walk.file_step = [&options, flags, listing](SourceWalker& file, SourceWalker*) {
    const std::string head = write_head(listing, walker_entry(file), file.path, flags, options);
    return file_result(
        scan_words(listing, head, file.path, walker_entry(file).size, flags, word_list));
  };
  // Scans whose results are shown later show no progress: where the listing is a terminal,
  // each file is scanned in turn so that a long one shows how far it is. One file named
  // without a wildcard and without recursion is scanned in turn too: a pool has nothing to
  // do beside it, and its hit lines go out while it is read instead of waiting for its end.
  const bool one_file = (source.walk_mode & walk_flat) != 0 && !source.name_pattern.empty() &&
                        first_wildcard(source.name_pattern) == std::string_view::npos;
  if (!one_file && !progress_can_show(listing)) {
    walk.file_task = [&options, flags, listing](const SourceWalker& file) {
      return std::make_unique<ScanTask>(options, flags, listing, file);
    };
    // A scan task opens the file and reads its status there: the walk need not read it
    // first where nothing is shown or tested before the open.
    source.leave_plain_unread = !walk.frame.preview && pool_takes(walk, second) &&
                                (flags & (JABBER | CONFIRM)) == 0 &&
                                (options.flags & (OLD | DAY | YOUNGER)) == 0;
  }
  const int result = walk_argument(options, source, second, stats, walk);
  source.leave_plain_unread = false;
  return result;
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
};

}  // namespace

// The words to search for, in the order given.
void take_scan_words(std::vector<ListWord> words) {
  for (ListWord& word : words) word_list.push_back(ScanWord{std::move(word.text), word.placeholder});
}

}  // namespace fcore

int main(int argc, char** argv) {
  return fcore::run_word_tool_main(fcore::ffind_tool, argc, argv, fcore::take_scan_words);
}
