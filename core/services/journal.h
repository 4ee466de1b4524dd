// The journal of runs: every run that changes files writes, as it goes, what it changed, so
// that the run can be taken back later. One journal file per run, "<id>.journal", in the
// folder "fsuite" of the user's state home ($XDG_STATE_HOME, by default ~/.local/state),
// folder 0700, files 0600. A run that changes nothing leaves no journal.
//
// A journal is text, one record a line: fields separated by tabs, each field with every byte
// that is not printable ASCII (and "%", space and tab) written as "%XX", so that any name,
// newlines and bytes that are no UTF-8 included, stays one field; and a checksum at the end
// of the line. Records are written in batches (one system call per batch, at the latest a
// second after a change); a run killed between two batches leaves what it wrote, and a line
// cut short or damaged is left out on reading, never read as another record.
//
// Journals older than 30 days, and beyond the 100 newest, are removed when a new one is
// made. FSUITE_JOURNAL=off turns the journal off.
#pragma once

#include <cstddef>
#include <cstdint>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <string>
#include <string_view>
#include <vector>

#include "core/platform/files.h"

namespace fcore {

// What a change did.
enum class ChangeKind {
  move,           // `path` renamed (or moved) to `to`
  copy,           // a copy written at `path`
  trash,          // `path` moved into the trash: `trash`, `trash_name`
  restore,        // a file put back at `path` from the trash: `trash`, `trash_name`
  make_folder,    // the folder `path` made by the run
  remove_folder,  // the empty folder `path` removed by the run (`mark.mode` its permissions)
  remove          // `path` deleted for good (no trash): listed, but no undo brings it back
};

// What a copy did to the file that had its name before.
enum class Replaced {
  nothing,  // the name was free
  trashed,  // the file there went into the trash (`trash`, `trash_name`)
  lost      // the file there was replaced for good
};

// A file as a change left it: what undo checks before it acts.
struct FileMark {
  uint64_t device = 0;
  uint64_t inode = 0;
  uint64_t size = 0;
  FileTime modify_time;
  uint32_t mode = 0;  // permission bits (remove_folder)
};

// The mark of a file from its status.
FileMark mark_of(const SystemStatus& status);

// One change. Paths are absolute: the writer completes a relative one with the run's
// directory.
struct ChangeRecord {
  ChangeKind kind = ChangeKind::move;
  std::string path;
  std::string to;
  FileMark mark;  // move: the file at `to`; copy: the copy; trash: the trashed file;
                  // restore: the file put back
  Replaced replaced = Replaced::nothing;
  std::string trash;       // the trash folder
  std::string trash_name;  // the file's name below its "files/"
};

// The head of a journal.
struct RunHeader {
  std::string id;
  std::string tool;
  int64_t started = 0;  // seconds since 1970 (UTC)
  std::string directory;
  std::vector<std::string> arguments;  // the command line, the program's name first
};

// A journal as read back.
struct JournalRun {
  RunHeader header;
  std::vector<ChangeRecord> changes;
  bool ended = false;  // the run closed its journal (false: killed, or still running)
  uint64_t torn = 0;   // lines left out: cut short by a kill, or damaged
};

// A journal in a listing.
struct RunSummary {
  RunHeader header;
  uint64_t changes = 0;
  bool ended = false;
};

// How a journal operation ended.
enum class JournalResult {
  done,
  off,     // FSUITE_JOURNAL=off
  failed   // the folder or the file could not be made or written: the last error says why
};

// Whether runs are journaled (FSUITE_JOURNAL is not "off").
bool journal_enabled();

// The journal folder ("<state home>/fsuite"); empty without a home.
std::string journal_folder();

// Writes the journal of one run. Nothing reaches the disk before the first change; the file
// is made then, and the old journals are pruned. May be called from any thread.
class JournalWriter {
 public:
  static constexpr size_t default_batch = 512;

  JournalWriter() = default;
  ~JournalWriter();
  JournalWriter(const JournalWriter&) = delete;
  JournalWriter& operator=(const JournalWriter&) = delete;

  // Starts the journal of a run of `tool` with the command line `arguments` (the program's
  // name first) in `directory` (the current directory when empty). `off` when the journal is
  // turned off, `failed` when there is no home to keep it in (see `failure`): every later
  // call then does nothing.
  JournalResult begin(std::string_view tool, const std::vector<std::string>& arguments,
                      std::string_view directory = {});
  // Records one change; written with the next batch.
  void record(const ChangeRecord& change);
  // Writes what is recorded and not written yet.
  JournalResult flush();
  // Writes the closing record and closes the journal (a run without changes leaves none).
  JournalResult end();

  // Records kept before each write (1: every record at once).
  void set_batch(size_t records) { batch_ = records == 0 ? 1 : records; }

  // The run's id: the UTC time it began to a ten-thousandth of a second,
  // "YYYYMMDD-HHMMSS-FFFF", so that the names of the journals sort as the runs began.
  std::string id() const;
  bool active() const;
  uint64_t changes() const;
  // The first failure to write (the journal stops then), as a "CAUSE: " text; empty when none.
  std::string failure() const;

 private:
  JournalResult write_pending();
  void write_late();

  mutable std::mutex lock_;
  RunHeader header_;
  int64_t fraction_ = 0;  // ten-thousandths of a second of the start, in the id
  std::string pending_;
  size_t pending_records_ = 0;
  int64_t pending_since_ = 0;
  size_t batch_ = default_batch;
  uint64_t changes_ = 0;
  bool active_ = false;
  bool made_ = false;
  std::string failure_;
  bool stopping_ = false;
  FileHandle folder_;
  FileHandle file_;
  std::condition_variable wake_;
  std::thread flusher_;  // writes a batch whose oldest change waited a second
};

// The journals, newest first. 0, or -1 with the last error set (no folder yet is no
// failure: the list is empty).
int list_runs(std::vector<RunSummary>& runs);

// The newest journal of `tool` started in `directory` (as the current directory's absolute
// path); false when there is none.
bool find_newest_run(std::string_view tool, std::string_view directory, std::string& id);

// Reads the journal `id`. 0, or -1 with the last error set ("missing" for an unknown id).
int read_run(std::string_view id, JournalRun& run);

// Removes the journals started before `now` less `max_age` seconds, and all but the `keep`
// newest. Only the suite's journal files are touched.
void prune_runs(int64_t now, size_t keep = 100, int64_t max_age = 30 * 86400);

}  // namespace fcore
